#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (build-asan-qt6/ with EVYR_QT_MAJOR_VERSION=6) and runs it, with leak checking
# where the toolchain has it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build-asan)"
evyr_configure "$build" "-DEVYR_SANITIZERS=address;undefined" \
    -DEVYR_BUILD_TESTS=ON "-DEVYR_BUILD_TOOLS=${EVYR_BUILD_TOOLS:-ON}"
evyr_build "$build"
cd "$build"
evyr_sanitizer_environment sanitizers "check_initialization_order=1:strict_init_order=1"
# The hosts built against the installed package are not instrumented; the package itself is
# tested by the plain build.
ctest -C Release --output-on-failure -j "$(evyr_jobs)" -E '^(installed_package|example_host|mixed_qt_host|doc_snippets)$'
