#!/usr/bin/env bash
# Runs every ```sh block of the README and the guides (docs/*.md) in a fresh clone of the
# committed tree, as a newcomer would: each page's blocks in order, in one shell
# (bash -euo pipefail) from the clone's root. A block marked on the line before its fence with
# <!-- shell: macOS -->, <!-- shell: not-here --> or <!-- shell: ci-covered --> is left out
# and named (docs/building.md says what each means). Any other mark fails.
# ./scripts/run-doc-blocks.sh [PAGE ...]   (default: README.md docs/*.md; paths from the root)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/evyr-doc-blocks.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if [[ $# -eq 0 ]]; then
    set -- README.md $(cd "$root" && ls docs/*.md)
fi
git clone -q "$root" "$work/clone"
echo "doc blocks: a fresh clone of $(git -C "$root" rev-parse --short HEAD) in $work/clone"

# The page's runnable blocks as one script (each announced), and the blocks left out on
# standard error.
blocks() {
    awk -v page="$1" '
        function fail(message) { print page ":" NR ": " message > "/dev/stderr"; failed = 1; exit 1 }
        /^[ \t]*<!-- shell: [a-zA-Z-]+ -->[ \t]*$/ {
            mark = $0; sub(/^[ \t]*<!-- shell: /, "", mark); sub(/ -->[ \t]*$/, "", mark)
            if (mark != "macOS" && mark != "not-here" && mark != "ci-covered")
                fail("unknown shell mark \"" mark "\"")
            marked = NR; next
        }
        inside && /^[ \t]*```[ \t]*$/ { inside = 0; next }
        inside { if (run) print substr($0, indent + 1); next }
        /^[ \t]*```/ {
            fence = $0; indent = match(fence, /[^ \t]/) - 1
            sub(/^[ \t]*```/, "", fence)
            inside = 1
            run = (fence == "sh" || fence == "bash")
            if (run && marked == NR - 1) {
                print "doc blocks: " page ":" NR " left out (" mark ")" > "/dev/stderr"
                run = 0
            } else if (run) {
                print "echo \"doc blocks: " page ":" NR "\""
            }
            next
        }
        END { if (!failed && inside) fail("a block is not closed") }
    ' "$work/clone/$1"
}

for page in "$@"; do
    blocks "$page" >"$work/page.sh"
    [[ -s "$work/page.sh" ]] || continue
    if ! (cd "$work/clone" && bash -euo pipefail "$work/page.sh"); then
        echo "doc blocks: a block of $page failed (the last one named above)" >&2
        exit 1
    fi
done
echo "doc blocks: every block ran"
