#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ (build-bench-qt6/ with EVYR_QT_MAJOR_VERSION=6) and
# runs them; prints the ratios against the baselines measured in the same run, and whether
# each target is met.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build-bench)"
evyr_configure "$build" -DEVYR_BUILD_BENCHMARKS=ON -DEVYR_BUILD_TESTS=OFF -DEVYR_BUILD_TOOLS=ON
evyr_build "$build" --target bench_evyr
locale=C.UTF-8
[[ "$(uname -s)" != "Darwin" ]] || locale=en_US.UTF-8 # macOS has no C.UTF-8
LC_ALL="$locale" exec "$build/bench/BenchHost.app/Contents/MacOS/bench_evyr" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
