#!/usr/bin/env bash
# run-fuzzers.sh [SECONDS [TARGET...]]: builds the libFuzzer targets with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/ (build-fuzz-qt6/ with
# EVYR_QT_MAJOR_VERSION=6) and runs each TARGET (default: all, by name without "fuzz_") for
# SECONDS (default 60) from the seed corpus. Fails on a crash, a sanitizer report or a mismatch
# with a reference. On macOS the clang is Homebrew's llvm: Apple's has no libFuzzer.
#
# For long campaigns: EVYR_FUZZ_WORKERS=N runs N processes per target, and
# EVYR_FUZZ_SANITIZERS=none builds without the sanitizers (into build-fuzz-plain/), several
# times faster, for the targets that compare the module with a reference.
set -euo pipefail
seconds="${1:-60}"
shift || true
all=(entryscanner dealerdiff languagechange stringsreader plistreader stamprewrite config)
if (($# > 0)); then targets=("$@"); else targets=("${all[@]}"); fi
workers="${EVYR_FUZZ_WORKERS:-1}"
sanitizers="${EVYR_FUZZ_SANITIZERS:-address;undefined}"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
evyr_setup fuzz
if [[ "$sanitizers" == none ]]; then
    build="$(evyr_build_dir build-fuzz-plain)"
    sanitizers=""
else
    build="$(evyr_build_dir build-fuzz)"
fi
# The tools' targets need them built; the module's own do not.
tools=OFF
for target in "${targets[@]}"; do
    case "$target" in entryscanner | dealerdiff) ;; *) tools=ON ;; esac
done
evyr_configure "$build" "-DCMAKE_CXX_COMPILER=$EVYR_CLANGXX" -DEVYR_BUILD_FUZZERS=ON \
    "-DEVYR_SANITIZERS=$sanitizers" -DEVYR_BUILD_TESTS=OFF "-DEVYR_BUILD_TOOLS=$tools"
evyr_build "$build" --target "${targets[@]/#/fuzz_}"
evyr_sanitizer_environment fuzzing
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
total=0
for target in "${targets[@]}"; do
    case "$target" in
        entryscanner) max_len=1024 ;; # the reference expression's reach
        stamprewrite | config) max_len=8192 ;; # each run writes (and syncs) files
        dealerdiff) max_len=4096 ;; # a piece may be put just before 16 or 32 KiB
        *) max_len=65536 ;;
    esac
    # Qt 5.15's JSON parser leaks on some malformed documents (tests/lsan.supp names it): the
    # configuration target records whole allocation stacks, so that the leak is known by its Qt
    # function. The others keep the fast ones.
    unwind=""
    [[ "$target" == config ]] && unwind=":fast_unwind_on_malloc=0"
    mkdir -p "$work/$target/corpus"
    echo "fuzz_$target: ${seconds}s, $workers process(es)"
    # Each process logs to fuzz-<n>.log in the folder it runs in.
    (cd "$work/$target" && ASAN_OPTIONS="$ASAN_OPTIONS$unwind" \
        "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -jobs="$workers" -workers="$workers" -artifact_prefix="$work/" \
        "$work/$target/corpus" "$EVYR_ROOT/fuzz/corpus/$target" >"$work/$target.log" 2>&1) || {
        tail -n 60 "$work/$target"/fuzz-*.log "$work/$target.log" 2>/dev/null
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
    runs=$(cat "$work/$target"/fuzz-*.log \
        | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')
    echo "fuzz_$target: $runs executions, no finding"
    total=$((total + runs))
done
echo "fuzzing: $total executions in all"
