#!/usr/bin/env bash
# evyr-stamp batch against baselines measured in the same run: a bundle of 21 language folders
# and 50 MB of other files, stamped for 100 partners.
#  - where the file system clones (APFS, or Btrfs/XFS on Linux): within 2x of stamping 100
#    bundles that were copied already (evyr-stamp put on each);
#  - where it does not: within 1.5x of cp -R making the same 100 copies.
# Usage: bench/bench_stamp.sh STAMP_TOOL [WORK_DIR] [PARTNERS] [MEGABYTES]
set -euo pipefail
tool="$1"
work="${2:-$(mktemp -d)}"
partners="${3:-100}"
megabytes="${4:-50}"
mkdir -p "$work"
trap 'rm -rf "$work/bundle" "$work/copies" "$work/out" "$work/partners.json"' EXIT

now() { python3 -c 'import time; print(time.monotonic())' 2>/dev/null || date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The bundle: 21 language folders with a small agent file each, and the rest of an app.
app="$work/bundle/Bench.app"
for folder in en zh-Hans zh-Hant ar fr es pt ko it ru ja de tr nl id hi th my se cz vi; do
    mkdir -p "$app/Contents/Resources/$folder.lproj"
    printf '/* InfoPlist.strings */\nCFBundleDisplayName = "Bench";\n"NSHumanReadableCopyright" = "(c) 2026";\n' \
        > "$app/Contents/Resources/$folder.lproj/InfoPlist.strings"
done
mkdir -p "$app/Contents/MacOS" "$app/Contents/Frameworks"
for i in $(seq 1 10); do
    head -c "$((megabytes * 1024 * 1024 / 10))" /dev/urandom > "$app/Contents/Frameworks/part$i.bin"
done
{
    printf '{"partners": ['
    for i in $(seq 1 "$partners"); do
        [[ "$i" == 1 ]] || printf ', '
        printf '{"name": "p%03d", "all": {"HasAgent": "1", "ChannelString": "P%03d", "BuyURL": "https://p%03d.test/buy"}}' "$i" "$i" "$i"
    done
    printf ']}\n'
} > "$work/partners.json"
sync

# Baseline 1: cp -R of the same copies.
mkdir -p "$work/copies"
start=$(now)
for i in $(seq 1 "$partners"); do
    mkdir -p "$work/copies/p$i"
    cp -R "$app" "$work/copies/p$i/"
done
sync
copy_time=$(elapsed "$start" "$(now)")

# Baseline 2: stamping the copies made already, one put each.
start=$(now)
for i in $(seq 1 "$partners"); do
    printf '{"all": {"HasAgent": "1", "ChannelString": "P%03d", "BuyURL": "https://p%03d.test/buy"}}\n' "$i" "$i" \
        > "$work/agent.json"
    "$tool" put "$work/copies/p$i/Bench.app" --agent "$work/agent.json" > /dev/null
done
sync
stamp_time=$(elapsed "$start" "$(now)")
rm -rf "$work/copies"

# The batch.
start=$(now)
"$tool" batch "$app" --partners "$work/partners.json" --out "$work/out" > "$work/batch.log"
sync
batch_time=$(elapsed "$start" "$(now)")
cloned=$(grep -c ', cloned and stamped' "$work/batch.log" || true)

echo "bundle: 21 language folders, ${megabytes} MB of other files; ${partners} partners"
echo "cp -R of ${partners} copies:        ${copy_time} s"
echo "put on ${partners} copies made:     ${stamp_time} s"
echo "batch:                           ${batch_time} s (${cloned} of ${partners} cloned)"
if [[ "$cloned" == "$partners" ]]; then
    ratio=$(awk -v a="$batch_time" -v b="$stamp_time" 'BEGIN { printf "%.2f", a / b }')
    verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 2 ? "met" : "MISSED") }')
    echo "batch / put on copies:           ${ratio}x   ${verdict} (<= 2x, clones)"
else
    ratio=$(awk -v a="$batch_time" -v b="$copy_time" 'BEGIN { printf "%.2f", a / b }')
    verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5 ? "met" : "MISSED") }')
    echo "batch / cp -R:                   ${ratio}x   ${verdict} (<= 1.5x, no clones)"
fi
