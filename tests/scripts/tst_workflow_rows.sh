#!/usr/bin/env bash
# The workflow's macOS rows and docs/macos.md agree, and outlive 2027: every macOS runner label
# of .github/workflows/ci.yml (and of the CI examples in docs/partner-builds.md) is one that
# docs/macos.md's table of rows says the end of, each label of that table is one the workflow
# uses, and none is an image GitHub retires before 2028 (macOS 13, 14 and 15).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
workflow="$root/.github/workflows/ci.yml"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
labels() { grep -oE 'macos-(latest|[0-9]+)(-(intel|large|xlarge))?' "$@" | sed 's/^.*://' | sort -u; }
used="$(labels "$workflow")"
examples="$(grep -E '^ *runs-on: ' "$root/docs/partner-builds.md" | labels)"
# The first column of the table whose head is "| runner | rows | ends |".
ends="$(awk '/^\| runner \| rows \| ends \|/ {t = 1; next} t && !/^\|/ {t = 0} t' "$root/docs/macos.md" \
    | cut -d'|' -f2 | labels)"
echo "workflow: $(echo $used); examples: $(echo $examples); docs/macos.md says the end of: $(echo $ends)"
check "the workflow has macOS rows" test -n "$used"
missing="$(comm -23 <(echo "$used") <(echo "$ends"))"
check "docs/macos.md says when each label's rows end${missing:+ (not: $(echo $missing))}" test -z "$missing"
unused="$(comm -13 <(echo "$used") <(echo "$ends"))"
check "each label docs/macos.md names is one the workflow uses${unused:+ (not: $(echo $unused))}" test -z "$unused"
old="$(printf '%s\n' $used $examples | grep -E '^macos-1[345]([^0-9]|$)')"
check "no row or example on an image retired before 2028${old:+ ($(echo $old))}" test -z "$old"
checks_done
