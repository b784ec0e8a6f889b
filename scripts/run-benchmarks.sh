#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and runs them; prints the ratios against the
# baselines measured in the same run, and whether each target is met.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
evyr_configure "$EVYR_ROOT/build-bench" -DEVYR_BUILD_BENCHMARKS=ON -DEVYR_BUILD_TESTS=OFF \
    -DEVYR_BUILD_TOOLS=OFF
evyr_build "$EVYR_ROOT/build-bench" --target bench_evyr
LC_ALL=C.UTF-8 exec "$EVYR_ROOT/build-bench/bench/BenchHost.app/Contents/MacOS/bench_evyr" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
