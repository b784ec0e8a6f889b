#!/usr/bin/env bash
# evyr-stamp batch of many partners: peak resident memory and time per partner, in text mode
# and with --format json, of a bundle with all 21 language folders. Target: at most 100 MB
# in either mode at 10,000 partners, whatever the list's length (the JSON document is written
# partner by partner). Needs GNU time (/usr/bin/time) for the peak.
# Usage: bench/bench_partners.sh STAMP_TOOL [WORK_DIR] [PARTNERS]
set -euo pipefail
tool="$1"
work="${2:-$(mktemp -d)}"
partners="${3:-10000}"
root="$work/partners"
mkdir -p "$root"
trap 'rm -rf "$root"' EXIT
app="$root/Bench.app"
for folder in en zh-Hans zh-Hant ar fr es pt ko it ru ja de tr nl id hi th my se cz vi; do
    mkdir -p "$app/Contents/Resources/$folder.lproj"
    printf 'CFBundleDisplayName = "Bench";\n' > "$app/Contents/Resources/$folder.lproj/InfoPlist.strings"
done
mkdir -p "$app/Contents/MacOS"
printf 'the executable\n' > "$app/Contents/MacOS/Bench"
{
    printf '{"partners": ['
    for ((i = 1; i <= partners; i++)); do
        ((i == 1)) || printf ', '
        printf '{"name": "p%05d", "all": {"HasAgent": "1", "ChannelString": "P%05d", "BuyURL": "https://p%05d.test/buy"}}' "$i" "$i" "$i"
    done
    printf ']}\n'
} > "$root/partners.json"

if [[ "$(uname -s)" == Darwin ]]; then
    peak() { /usr/bin/time -l "$@" 2>&1 >/dev/null | awk '/maximum resident set size/ { printf "%d", $1 / 1048576 }'; }
else
    peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%d", $1 / 1024 }'; }
fi
now() { python3 -c 'import time; print(time.monotonic())' 2>/dev/null || date +%s.%N; }

echo "${partners} partners of a bundle with 21 language folders"
for mode in text json; do
    rm -rf "$root/out"
    start=$(now)
    megabytes=$(peak "$tool" batch "$app" --partners "$root/partners.json" --out "$root/out" \
        --quiet --format "$mode")
    per=$(awk -v a="$start" -v b="$(now)" -v n="$partners" 'BEGIN { printf "%.2f", (b - a) * 1000 / n }')
    verdict=$(awk -v m="$megabytes" 'BEGIN { print (m <= 100 ? "met" : "MISSED") }')
    printf '%-5s peak %5s MB   %s ms a partner   %s (<= 100 MB)\n' "$mode:" "$megabytes" "$per" "$verdict"
done
