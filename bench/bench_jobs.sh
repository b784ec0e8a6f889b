#!/usr/bin/env bash
# evyr-stamp batch --jobs 8 against --jobs 1 in the same run: 40 partners of a small bundle,
# signed with a codesign stand-in that takes 0.2 s a call (as a real signing of a large app
# takes seconds). Target: --jobs 8 in at most 0.2x the time of --jobs 1 on a machine of 8 or
# more processors; the processor count is printed beside the figure.
# Usage: bench/bench_jobs.sh STAMP_TOOL [WORK_DIR]
set -euo pipefail
tool="$1"
work="${2:-$(mktemp -d)}"
mkdir -p "$work"
root="$work/jobs"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/Bench.app/Contents/MacOS"
for folder in en zh-Hans fr de ja; do
    mkdir -p "$root/Bench.app/Contents/Resources/$folder.lproj"
    printf 'CFBundleDisplayName = "Bench";\n' > "$root/Bench.app/Contents/Resources/$folder.lproj/InfoPlist.strings"
done
head -c 1048576 /dev/urandom > "$root/Bench.app/Contents/MacOS/Bench"
printf '#!/bin/sh\nsleep 0.2\n' > "$root/bin/codesign"
chmod +x "$root/bin/codesign"
{
    printf '{"partners": ['
    for i in $(seq 1 40); do
        [[ "$i" == 1 ]] || printf ', '
        printf '{"name": "p%02d", "all": {"HasAgent": "1", "ChannelString": "P%02d"}}' "$i" "$i"
    done
    printf ']}\n'
} > "$root/partners.json"

now() { python3 -c 'import time; print(time.monotonic())' 2>/dev/null || date +%s.%N; }
run() {
    rm -rf "$root/out"
    local start
    start=$(now)
    PATH="$root/bin:$PATH" "$tool" batch "$root/Bench.app" --partners "$root/partners.json" \
        --out "$root/out" --sign - --jobs "$1" --quiet > /dev/null
    awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'
}
one=$(run 1)
eight=$(run 8)
cpus=$(getconf _NPROCESSORS_ONLN 2> /dev/null || sysctl -n hw.ncpu)
ratio=$(awk -v a="$eight" -v b="$one" 'BEGIN { printf "%.2f", a / b }')
echo "40 partners, codesign 0.2 s a call, ${cpus} processors"
echo "--jobs 1:                 ${one} s"
echo "--jobs 8:                 ${eight} s"
if ((cpus >= 8)); then
    echo "--jobs 8 / --jobs 1:      ${ratio}x   $(awk -v r="$ratio" 'BEGIN { print (r <= 0.2 ? "met" : "MISSED") }') (<= 0.2x with 8 or more processors)"
else
    echo "--jobs 8 / --jobs 1:      ${ratio}x   (the target needs 8 or more processors)"
fi
