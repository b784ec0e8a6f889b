#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ (build-fuzz-qt6/ with EVYR_QT_MAJOR_VERSION=6) and runs each for SECONDS
# (default 60) from the seed corpus. Fails on a crash, a sanitizer report or a mismatch with
# the reference expression. On macOS the clang is Homebrew's llvm: Apple's has no libFuzzer.
set -euo pipefail
seconds="${1:-60}"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup fuzz
build="$(evyr_build_dir build-fuzz)"
evyr_configure "$build" "-DCMAKE_CXX_COMPILER=$EVYR_CLANGXX" -DEVYR_BUILD_FUZZERS=ON \
    "-DEVYR_SANITIZERS=address;undefined" -DEVYR_BUILD_TESTS=OFF -DEVYR_BUILD_TOOLS=OFF
evyr_build "$build" --target fuzz_entryscanner fuzz_languagechange fuzz_stringsreader \
    fuzz_plistreader fuzz_stamprewrite fuzz_config
evyr_sanitizer_environment fuzzing
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
total=0
for target in entryscanner languagechange stringsreader plistreader stamprewrite config; do
    case "$target" in
        entryscanner) max_len=1024 ;; # the reference expression's reach
        stamprewrite | config) max_len=8192 ;; # each run writes (and syncs) files
        *) max_len=65536 ;;
    esac
    mkdir -p "$work/$target"
    echo "fuzz_$target: ${seconds}s"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
        -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/" \
        "$work/$target" "$EVYR_ROOT/fuzz/corpus/$target" 2>"$work/$target.log" || {
        tail -n 60 "$work/$target.log"
        # The input that failed outlives the work folder, and is in the log (base64) for a
        # CI machine that is gone afterwards: `base64 -d > input; fuzz_$target input` replays it.
        mkdir -p "$build/fuzz-artifacts"
        for artifact in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
            [[ -f "$artifact" ]] || continue
            cp "$artifact" "$build/fuzz-artifacts/"
            echo "failing input $build/fuzz-artifacts/$(basename "$artifact"), base64:"
            base64 < "$artifact"
        done
        echo "fuzz_$target failed" >&2
        exit 1
    }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    echo "fuzz_$target: ${runs:-0} executions, no finding"
    total=$((total + ${runs:-0}))
done
echo "fuzzing: $total executions in all"
