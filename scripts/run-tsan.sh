#!/usr/bin/env bash
# Builds the tests that run the module and the batch on several threads with ThreadSanitizer
# into build-tsan/ (build-tsan-qt6/ with EVYR_QT_MAJOR_VERSION=6) and runs them: any report
# fails the run. Qt itself is not instrumented, so the module's own locks are std::mutex,
# which the sanitizer sees, and tests/tsan.supp leaves out the frees inside Qt's libraries.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build-tsan)"
tests=(tst_evyrthreads tst_evyrdatacenter tst_evyrmacdealer tst_evyrstampbuilds)
evyr_configure "$build" -DEVYR_SANITIZERS=thread -DEVYR_BUILD_TESTS=ON -DEVYR_BUILD_TOOLS=ON
cmake --build "$build" --parallel "$(evyr_jobs)" --target "${tests[@]}" evyr-stamp
cd "$build"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$EVYR_ROOT/tests/tsan.supp"
ctest -C Release --output-on-failure -j "$(evyr_jobs)" \
    -R "^($(IFS='|'; echo "${tests[*]}"))\$"
