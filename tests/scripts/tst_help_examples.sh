#!/usr/bin/env bash
# The examples of a tool's --help (and so of its manual page) run as printed, in order, in a
# folder set up as the help says: a copy of the sample bundle, partner.json, partners.json and
# host-config.json. Each must exit 0, or 1 where it is an --strict gate (the sample has a
# warning). An example that needs a signing identity and a notary profile (--notarize) is
# left out and named; off macOS the others that run macOS's tools do so with the stand-ins of
# tests/scripts/fake-macos, which come first on PATH.
# tst_help_examples.sh TOOL SAMPLE.app SAMPLE-CONFIG.json [FAKE-MACOS-FOLDER]
set -uo pipefail
tool="$1"
sample="$2"
config="$3"
fake="${4:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
name="$(basename "$tool")"
mkdir "$work/bin"
ln -s "$tool" "$work/bin/$name"
PATH="$work/bin${fake:+:$fake}:$PATH"
export PATH

cp -R "$sample" "$work/Sample.app"
cp "$config" "$work/host-config.json"
printf '%s\n' '{"all": {"HasAgent": "1", "ChannelString": "ACME"}}' >"$work/partner.json"
printf '%s\n' '{"partners": [{"name": "acme", "all": {"HasAgent": "1"}}]}' >"$work/partners.json"

# The commands of the Examples section: lines "  TOOL ...", a trailing backslash joining the
# next line.
"$name" --help >"$work/help.txt" || { echo "FAIL: $name --help"; exit 1; }
awk -v tool="$name" '
    /^Examples:$/ { inside = 1; next }
    inside && /^[^ ]/ { inside = 0 }
    !inside { next }
    {
        text = $0
        sub(/^ +/, "", text)
        if (joining) line = line " " text
        else if (index(text, tool " ") == 1) line = text
        else next
        joining = sub(/ *\\$/, "", line)
        if (!joining) print line
    }
' "$work/help.txt" >"$work/examples.txt"

failures=0
count=0
while IFS= read -r example; do
    count=$((count + 1))
    if [[ "$example" == *--notarize* ]]; then
        echo "SKIP: $example (needs a signing identity and a notary profile)"
        continue
    fi
    (cd "$work" && bash -c "$example" >"$work/out.txt" 2>&1)
    status=$?
    allowed=0
    [[ "$example" == *--strict* ]] && allowed=1
    if [[ $status -eq 0 || $status -eq $allowed ]]; then
        echo "ok ($status): $example"
    else
        echo "FAIL ($status): $example"
        sed 's/^/    /' "$work/out.txt" | head -20
        failures=$((failures + 1))
    fi
done <"$work/examples.txt"
if [[ $count -lt 3 ]]; then
    echo "FAIL: only $count examples found in $name --help"
    exit 1
fi
exit $((failures > 0))
