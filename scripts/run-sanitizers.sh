#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (build-asan-qt6/ with EVYR_QT_MAJOR_VERSION=6) and runs it, with leak checking
# where the toolchain has it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build-asan)"
evyr_configure "$build" "-DEVYR_SANITIZERS=address;undefined" \
    -DEVYR_BUILD_TESTS=ON -DEVYR_BUILD_TOOLS=ON
evyr_build "$build"
cd "$build"
asan="check_initialization_order=1:strict_init_order=1"
if [[ "$(uname -s)" == "Darwin" ]]; then
    # Apple clang's AddressSanitizer has no leak detection: with detect_leaks=1 every process
    # aborts. The nano allocator's "nano zone abandoned" line is switched off with it.
    echo "sanitizers: leak checking is not available with Apple clang on macOS; running ASan and UBSan without it"
    export ASAN_OPTIONS="detect_leaks=0:$asan"
    export MallocNanoZone=0
else
    export ASAN_OPTIONS="detect_leaks=1:$asan"
    export LSAN_OPTIONS="suppressions=$EVYR_ROOT/tests/lsan.supp:print_suppressions=0"
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The hosts built against the installed package are not instrumented; the package itself is
# tested by the plain build.
ctest -C Release --output-on-failure -j "$(evyr_jobs)" -E '^(installed_package|example_host|mixed_qt_host)$'
