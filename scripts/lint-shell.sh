#!/usr/bin/env bash
# Checks every shell script of the project against the oldest bash it supports, macOS's
# /bin/bash 3.2: each must parse under that bash, and none may use what bash 3.2 lacks
# (associative arrays, mapfile/readarray, case conversion ${x,,} ${x^^}, ;& and ;;& in case,
# |&, &>>, coproc, negative array indexes, [[ -v ]], declare -g/-n/-l/-u, ${x@...}, wait -n,
# {fd}> redirections, globstar and lastpipe), which a parse alone does not catch.
# The bash: OLDEST_BASH, else /bin/bash on macOS, else the one that
# ../shared/tools/bash-3.2/build.sh builds (beside the project's folder), where it is there;
# without one only the constructs are checked, and that is said.
# Usage: scripts/lint-shell.sh [OLDEST_BASH]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
oldest="${1:-${EVYR_OLDEST_BASH:-}}"
if [[ -z "$oldest" && "$(uname -s)" == Darwin ]]; then
    oldest=/bin/bash
elif [[ -z "$oldest" && -x "$root/../shared/tools/bash-3.2/build.sh" ]]; then
    oldest="$("$root/../shared/tools/bash-3.2/build.sh" | tail -n 1)"
fi

# The project's shell scripts: *.sh, and files whose first line names sh or bash.
scripts=()
while IFS= read -r file; do
    # (Python stand-ins and the like are not shell.)
    if [[ "$file" == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then
        scripts+=("$file")
    fi
done < <(find "$root/scripts" "$root/bench" "$root/tests" "$root/.ci" "$root/tools" \
    "$root/examples" -type f 2> /dev/null | sort)

# What bash 3.2 lacks, as extended regular expressions (comments are left out first).
newer='(^|[;&|[:space:]])(declare|local|typeset|readonly)[[:space:]]+-[a-zA-Z]*[Agnlu]'
newer="$newer"'|(^|[;&|[:space:]])(mapfile|readarray|coproc)([[:space:]]|$)'
newer="$newer"'|\$\{[#!]?[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?(,,?|\^\^?|@[QEPAaKk])\}'
newer="$newer"'|;;?&|\|&|&>>|\[\[[[:space:]]+-v[[:space:]]|\[-[0-9]+\]\}'
newer="$newer"'|(^|[;&|[:space:]])wait[[:space:]]+-n|\{[A-Za-z_][A-Za-z0-9_]*\}[<>]'
newer="$newer"'|shopt[[:space:]]+-s[[:space:]]+(globstar|lastpipe|autocd|direxpand)'

status=0
for script in "${scripts[@]}"; do
    name="${script#"$root"/}"
    found=""
    # (This script holds the patterns themselves.)
    [[ "$script" == "$root/scripts/lint-shell.sh" ]] \
        || found="$(sed -e 's/^[[:space:]]*#.*//' -e 's/[[:space:]]#[^"'\'']*$//' "$script" \
        | grep -nE -e "$newer" || true)"
    if [[ -n "$found" ]]; then
        echo "$name: bash 3.2 (macOS's /bin/bash) lacks what these lines use:"
        printf '%s\n' "$found" | sed 's/^/    /'
        status=1
    fi
    if [[ -n "$oldest" ]] && ! "$oldest" -n "$script"; then
        echo "$name: does not parse under $oldest"
        status=1
    fi
done
if [[ -z "$oldest" ]]; then
    echo "lint-shell: no bash 3.2 here (give OLDEST_BASH, or build it with ../shared/tools/bash-3.2/build.sh): the parse was not checked"
fi
echo "lint-shell: ${#scripts[@]} scripts checked${oldest:+, each parsed by $oldest ($("$oldest" -c 'echo "$BASH_VERSION"'))}"
exit "$status"
