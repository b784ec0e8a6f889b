#!/usr/bin/env bash
# Sets up what is missing, builds everything into build/ (build-qt6/ with
# EVYR_QT_MAJOR_VERSION=6) and runs the whole test suite. EVYR_BUILD_TOOLS=OFF leaves the tools
# and their tests out (a universal build, where libplist is single-architecture).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build)"
evyr_configure "$build" -DEVYR_BUILD_TESTS=ON "-DEVYR_BUILD_TOOLS=${EVYR_BUILD_TOOLS:-ON}"
evyr_build "$build"
cd "$build"
ctest -C Release --output-on-failure -j "$(evyr_jobs)"
