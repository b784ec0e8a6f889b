#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer (leak
# checking on) into build-asan/ and runs it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
evyr_configure "$EVYR_ROOT/build-asan" "-DEVYR_SANITIZERS=address;undefined" \
    -DEVYR_BUILD_TESTS=ON -DEVYR_BUILD_TOOLS=ON
evyr_build "$EVYR_ROOT/build-asan"
cd "$EVYR_ROOT/build-asan"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$EVYR_ROOT/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The hosts built against the installed package are not instrumented; the package itself is
# tested by the plain build.
ctest --output-on-failure -j "$(evyr_jobs)" -E '^(installed_package|example_host)$'
