#!/usr/bin/env bash
# docs/partner-builds.md as a reader meets it: every JSON block parses, every sh block runs as
# written from a project root whose build/ is BUILD (a scratch folder with build and examples
# linked in, so that nothing is written into the source tree), and ./scripts/run-sample.sh,
# which its CI examples run to build the tools, builds every tool they then run (checked with a
# cmake on PATH that only notes what it is asked to build).
# Usage: tests/scripts/tst_partner_builds_doc.sh BUILD
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: tst_partner_builds_doc.sh BUILD}" && pwd)"
doc="$root/docs/partner-builds.md"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() { # check NAME STATUS [OUTPUT]
    if [[ "$2" == 0 ]]; then
        echo "PASS: $1"
        passed=$((passed + 1))
    else
        echo "FAIL: $1"
        [[ -z "${3:-}" ]] || printf '%s\n' "$3" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}
# block N LANGUAGE: the N-th code block of that language (from 1), or nothing.
block() {
    awk -v want="$1" -v lang="$2" '
        /^```/ && open { open = 0; next }
        /^```/ { open = 1; n += ($0 == "```" lang); inside = ($0 == "```" lang && n == want); next }
        open && inside { print }' "$doc"
}

n=1
while [[ -n "$(block "$n" json)" ]]; do
    out="$(block "$n" json | python3 -c 'import json, sys; json.load(sys.stdin)' 2>&1)"
    check "JSON block $n parses" "$?" "$out"
    n=$((n + 1))
done

mkdir "$work/root"
ln -s "$build" "$work/root/build"
ln -s "$root/examples" "$work/root/examples"
n=1
while [[ -n "$(block "$n" sh)" ]]; do
    out="$(cd "$work/root" && block "$n" sh | "$BASH" -e 2>&1)"
    check "sh block $n runs as written" "$?" "$out"
    n=$((n + 1))
done

# The tools the CI examples run after ./scripts/run-sample.sh, against what it builds.
mkdir "$work/bin"
printf '#!/bin/sh\necho "$*" >> "%s/cmake.log"\n' "$work" > "$work/bin/cmake"
printf '#!/bin/sh\necho "install ok installed"\n' > "$work/bin/dpkg-query"
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"
PATH="$work/bin:$PATH" "$BASH" "$root/scripts/run-sample.sh" > /dev/null 2>&1
built="$(sed -n 's/.*--target //p' "$work/cmake.log" 2> /dev/null)"
missing=""
for tool in $(grep -oE 'build/tools/[a-z]+/evyr-[a-z]+' "$doc" | sed 's|.*/||' | sort -u); do
    [[ " $built " == *" $tool "* ]] || missing="$missing $tool"
done
grep -q 'scripts/run-sample.sh' "$doc"
check "run-sample.sh builds every tool the document runs (it builds: ${built:-nothing};${missing:- none} missing)" \
    "$([[ -z "$missing" && -n "$built" ]] && echo 0 || echo 1)"
echo "$passed passed, $failed failed"
((failed == 0))
