#!/usr/bin/env bash
# evyr-stamp batch at the speed of the machine and of the notary service, against baselines
# measured in the same run, with stand-ins for macOS's tools that take a fixed time:
#  - 40 partners of a small bundle signed (codesign 0.2 s a call, as a real signing of a large
#    app takes seconds): --jobs 8 in at most 0.2x the time of --jobs 1 on a machine of 8 or
#    more processors (the processor count is printed beside the figure);
#  - 64 partners copied and stamped only (the partners' checks before any copy run on the
#    jobs too): --jobs 8 in at most 0.2x the time of --jobs 1, likewise;
#  - 20 partners notarized (notarytool wait 2 s a submission) with the default --notary-jobs:
#    within 3x the time of a batch of one;
#  - a codesign that always fails: at most one copy made.
# Usage: bench/bench_jobs.sh STAMP_TOOL [WORK_DIR]
set -euo pipefail
tool="$1"
work="${2:-$(mktemp -d)}"
mkdir -p "$work"
root="$work/jobs"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/outs" "$root/Bench.app/Contents/MacOS"
for folder in en zh-Hans fr de ja; do
    mkdir -p "$root/Bench.app/Contents/Resources/$folder.lproj"
    printf 'CFBundleDisplayName = "Bench";\n' > "$root/Bench.app/Contents/Resources/$folder.lproj/InfoPlist.strings"
done
head -c 1048576 /dev/urandom > "$root/Bench.app/Contents/MacOS/Bench"
printf '#!/bin/sh\nsleep 0.2\n' > "$root/bin/codesign"
printf '#!/bin/sh\nexit 0\n' > "$root/bin/ditto"
# notarytool: a submission taken at once, its answer two seconds later.
cat > "$root/bin/xcrun" << 'EOF'
#!/bin/sh
case "$2" in
submit) printf '{"id": "%08d-0000-4000-8000-000000000000"}\n' "$$" ;;
wait) sleep 2; echo "{\"id\": \"$3\", \"status\": \"Accepted\"}" ;;
esac
EOF
chmod +x "$root/bin/codesign" "$root/bin/ditto" "$root/bin/xcrun"
{
    printf '{"partners": ['
    for i in $(seq 1 64); do
        [[ "$i" == 1 ]] || printf ', '
        printf '{"name": "p%02d", "all": {"HasAgent": "1", "ChannelString": "P%02d"}}' "$i" "$i"
    done
    printf ']}\n'
} > "$root/partners.json"
partners() { # the first N partners of the list
    python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); d["partners"] = d["partners"][:int(sys.argv[2])]; json.dump(d, sys.stdout)' "$root/partners.json" "$1" > "$root/partners-$1.json"
}

now() { python3 -c 'import time; print(time.monotonic())' 2>/dev/null || date +%s.%N; }
# run LIST OPTIONS...: the batch's wall time in seconds. Each run writes into a folder of its
# own, all removed at the end: ext4 spends long in its inode allocator, on a lock all the jobs
# share, looking past the inodes freed in the last 30 s, so removing the last run's copies just
# before a timed run would time the file system's reuse of them rather than the batch.
run() {
    local start out list="$1"
    shift
    out=$(mktemp -d "$root/outs/run.XXXXXX")
    start=$(now)
    PATH="$root/bin:$PATH" "$tool" batch "$root/Bench.app" --partners "$list" \
        --out "$out" --quiet "$@" > /dev/null
    awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'
}
partners 40
cpus=$(getconf _NPROCESSORS_ONLN 2> /dev/null || sysctl -n hw.ncpu)
# ratio ONE EIGHT: --jobs 8 against --jobs 1, with the verdict where the machine has 8 processors.
ratio() {
    local ratio
    ratio=$(awk -v a="$2" -v b="$1" 'BEGIN { printf "%.2f", a / b }')
    if ((cpus >= 8)); then
        echo "--jobs 8 / --jobs 1:      ${ratio}x   $(awk -v r="$ratio" 'BEGIN { print (r <= 0.2 ? "met" : "MISSED") }') (<= 0.2x with 8 or more processors)"
    else
        echo "--jobs 8 / --jobs 1:      ${ratio}x   (the target needs 8 or more processors)"
    fi
}
one=$(run "$root/partners-40.json" --sign - --jobs 1)
eight=$(run "$root/partners-40.json" --sign - --jobs 8)
echo "40 partners, codesign 0.2 s a call, ${cpus} processors"
echo "--jobs 1:                 ${one} s"
echo "--jobs 8:                 ${eight} s"
ratio "$one" "$eight"
one=$(run "$root/partners.json" --jobs 1)
eight=$(run "$root/partners.json" --jobs 8)
echo "64 partners, copied and stamped only"
echo "--jobs 1:                 ${one} s"
echo "--jobs 8:                 ${eight} s"
ratio "$one" "$eight"

partners 1
partners 20
notarized=(--sign "Developer ID Application: Bench (ABCDE12345)" --notarize bench)
single=$(run "$root/partners-1.json" "${notarized[@]}")
twenty=$(run "$root/partners-20.json" "${notarized[@]}")
ratio=$(awk -v a="$twenty" -v b="$single" 'BEGIN { printf "%.2f", a / b }')
echo "notarized, notarytool wait 2 s a submission, default --jobs and --notary-jobs"
echo "1 partner:                ${single} s"
echo "20 partners:              ${twenty} s"
echo "20 / 1:                   ${ratio}x   $(awk -v r="$ratio" 'BEGIN { print (r <= 3 ? "met" : "MISSED") }') (<= 3x)"

# A codesign that always fails: the batch stops on the first partner.
printf '#!/bin/sh\necho "$@" >> "$0.log"\nexit 1\n' > "$root/bin/codesign"
rm -f "$root/bin/codesign.log"
run "$root/partners-40.json" --sign - > /dev/null 2>&1 || true
copies=$(grep -c -- '--force' "$root/bin/codesign.log" || true)
echo "a codesign that always fails, 40 partners: ${copies} copy signed   $( ((copies <= 1)) && echo met || echo MISSED) (at most 1)"
