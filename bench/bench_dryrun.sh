#!/usr/bin/env bash
# evyr-stamp put --dry-run of an agent file that gains many keys, against put itself of the same
# keys, measured in the same run: peak memory (resident set) and time. The diff must take
# memory in proportion to the file: at 100,000 keys under 100 MB (in one language folder, and
# in each of 21: one file's plan at a time) and no more than put needs, and the peak per added
# key no larger at 100,000 keys than at 10,000.
# Usage: bench/bench_dryrun.sh STAMP_TOOL [WORK_DIR]
set -euo pipefail
tool="$1"
work="${2:-$(mktemp -d)}"
mkdir -p "$work"
trap 'rm -rf "$work/dryrun"' EXIT
root="$work/dryrun"

# Runs the tool and prints "SECONDS PEAK_KB" (ru_maxrss: kilobytes on Linux, bytes on macOS).
measure() {
    python3 - "$@" <<'PY'
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
if status != 0:
    sys.exit("%s exited with %d" % (sys.argv[1:], status))
peak = usage.ru_maxrss // (1024 if sys.platform == "darwin" else 1)
print("%.3f %d" % (time.monotonic() - start, peak))
PY
}

# The measures of each case, by its index in sizes and folders (macOS's bash 3.2 has no
# associative arrays): the keys added, and the language folders of the app.
sizes=(10000 100000 100000)
folders=(1 1 21)
languages=(en de fr ja ko zh-Hans zh-Hant es it pt pt-BR ru ar nl sv da fi nb pl tr th)
dry_seconds=() dry_peak=() put_seconds=() put_peak=()
for i in 0 1 2; do
    keys="${sizes[i]}"
    case="$root/$i"
    app="$case/Bench.app"
    for language in "${languages[@]:0:${folders[i]}}"; do
        mkdir -p "$app/Contents/Resources/$language.lproj"
        printf '/* InfoPlist.strings */\nCFBundleName = "Bench";\n"HasAgent" = "0";\n' \
            > "$app/Contents/Resources/$language.lproj/InfoPlist.strings"
    done
    python3 -c 'import json, sys; n = int(sys.argv[1]); print(json.dumps({"all": dict([("HasAgent", "1")] + [("Key%06d" % i, "value %d" % i) for i in range(n)])}))' \
        "$keys" > "$case/agent.json"
    read -r "dry_seconds[i]" "dry_peak[i]" < <(measure "$tool" put "$app" --agent "$case/agent.json" --dry-run)
    read -r "put_seconds[i]" "put_peak[i]" < <(measure "$tool" put "$app" --agent "$case/agent.json")
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v bound="$2" 'BEGIN { print (r <= bound ? "met" : "MISSED") }'; }
echo "keys     folders   dry-run: time, peak       put: time, peak"
for i in 0 1 2; do
    printf '%-9s %7s %8s s %7d KB   %8s s %7d KB\n' "${sizes[i]}" "${folders[i]}" \
        "${dry_seconds[i]}" "${dry_peak[i]}" "${put_seconds[i]}" "${put_peak[i]}"
done
memory=$(ratio "${dry_peak[1]}" "${put_peak[1]}")
time=$(ratio "${dry_seconds[1]}" "${put_seconds[1]}")
# The peak each key adds, from 10,000 to 100,000 keys, against what it is at 10,000.
growth=$(awk -v a="${dry_peak[0]}" -v b="${dry_peak[1]}" 'BEGIN { printf "%.2f", ((b - a) / 90000) / (a / 10000) }')
echo "dry-run / put, peak at 100,000 keys:   ${memory}x   $(verdict "$memory" 1.0) (<= 1x)"
echo "dry-run / put, time at 100,000 keys:   ${time}x   $(verdict "$time" 1.5) (<= 1.5x)"
echo "peak per key, 10k to 100k / at 10k:    ${growth}x   $(verdict "$growth" 1.0) (<= 1x: linear)"
for i in 1 2; do
    megabytes=$(( dry_peak[i] / 1024 ))
    printf '%-39s %s MB   %s (< 100 MB)\n' "dry-run peak at 100,000 keys, ${folders[i]} folders:" \
        "$megabytes" "$( (( megabytes < 100 )) && echo met || echo MISSED)"
done
