#!/usr/bin/env bash
# The system calls of one language switch, and of the bytes-only read beside it, on each
# typical file (ASCII, ja, zh-Hans, zh-Hant, ko): strace -c of bench_evyr --loop, COUNT runs
# less the same program's run of none, divided by COUNT.
# Usage: bench/bench_syscalls.sh BENCH_EVYR [COUNT]
set -euo pipefail
bench="$1"
count="${2:-20000}"
if ! command -v strace > /dev/null 2>&1; then
    echo "bench_syscalls: strace is not installed (on Linux: apt-get install strace); on macOS"
    echo "bench_syscalls: count them with dtruss -c, which needs System Integrity Protection off"
    exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# count_calls CASE KIND N: "name calls" lines of N runs.
count_calls() {
    strace -f -c -U calls,name -o "$work/out" "$bench" "--loop=$1:$2:$3" > /dev/null
    awk 'NR > 2 && $1 ~ /^[0-9]+$/ && $2 != "total" { print $2, $1 }' "$work/out"
}
printf '%-16s %-8s %s\n' case kind "system calls per run"
for name in typical typical-ja typical-zh-Hans typical-zh-Hant typical-ko; do
    for kind in change bytes; do
        count_calls "$name" "$kind" 0 > "$work/none"
        count_calls "$name" "$kind" "$count" > "$work/some"
        awk -v count="$count" -v name="$name" -v kind="$kind" '
            NR == FNR { none[$1] = $2; next }
            { per = ($2 - none[$1]) / count; if (per >= 0.01) { line = line sprintf(" %s %.2f", $1, per); total += per } }
            END { printf "%-16s %-8s %.2f:%s\n", name, kind, total, line }' "$work/none" "$work/some"
    done
done
