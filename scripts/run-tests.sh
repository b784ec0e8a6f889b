#!/usr/bin/env bash
# Sets up what is missing, builds everything into build/ and runs the whole test suite.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
evyr_configure "$EVYR_ROOT/build" -DEVYR_BUILD_TESTS=ON -DEVYR_BUILD_TOOLS=ON
evyr_build "$EVYR_ROOT/build"
cd "$EVYR_ROOT/build"
ctest --output-on-failure -j "$(evyr_jobs)"
