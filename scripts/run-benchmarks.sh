#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ (build-bench-qt6/ with EVYR_QT_MAJOR_VERSION=6) and
# runs them: bench_evyr, then bench/bench_stamp.sh (evyr-stamp batch, which writes up to 5 GB
# in build-bench*/stamp-work and removes it again), bench/bench_jobs.sh (batch --jobs and
# --notary-jobs), bench/bench_dryrun.sh (the memory of put --dry-run) and
# bench/bench_partners.sh (the memory of a batch of 10,000 partners). Prints the ratios
# against the baselines measured in the same run, and whether each target is met.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup
build="$(evyr_build_dir build-bench)"
evyr_configure "$build" -DEVYR_BUILD_BENCHMARKS=ON -DEVYR_BUILD_TESTS=OFF -DEVYR_BUILD_TOOLS=ON
evyr_build "$build" --target bench_evyr evyr-stamp
locale=C.UTF-8
[[ "$(uname -s)" != "Darwin" ]] || locale=en_US.UTF-8 # macOS has no C.UTF-8
LC_ALL="$locale" "$build/bench/BenchHost.app/Contents/MacOS/bench_evyr" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
echo
echo "evyr-stamp batch:"
LC_ALL="$locale" "$EVYR_ROOT/bench/bench_stamp.sh" "$build/tools/stamp/evyr-stamp" "$build/stamp-work"
echo
echo "evyr-stamp batch --jobs and --notary-jobs:"
LC_ALL="$locale" "$EVYR_ROOT/bench/bench_jobs.sh" "$build/tools/stamp/evyr-stamp" "$build/stamp-work"
echo
echo "evyr-stamp put --dry-run:"
LC_ALL="$locale" "$EVYR_ROOT/bench/bench_dryrun.sh" "$build/tools/stamp/evyr-stamp" "$build/stamp-work"
echo
echo "evyr-stamp batch of 10,000 partners:"
LC_ALL="$locale" "$EVYR_ROOT/bench/bench_partners.sh" "$build/tools/stamp/evyr-stamp" "$build/stamp-work"
