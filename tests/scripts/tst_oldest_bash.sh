#!/usr/bin/env bash
# The scripts under the oldest bash the project supports, macOS's /bin/bash 3.2: every script
# passes scripts/lint-shell.sh with that bash, and the scripts' own tests (tests/scripts/tst_*.sh)
# pass when they, and every script they start, run under it. The bash: OLDEST_BASH, else
# /bin/bash on macOS, else the one ../shared/tools/bash-3.2/build.sh builds beside the
# project's folder (it needs a C compiler, make and yacc: Debian's gcc, make and bison).
# Without any of those the test is skipped (exit status 77). BUILD is a build folder with the
# tools, for the partner-build tests.
# Usage: tests/scripts/tst_oldest_bash.sh [BUILD]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build}"
oldest="${EVYR_OLDEST_BASH:-}"
if [[ -z "$oldest" && "$(uname -s)" == Darwin ]]; then
    oldest=/bin/bash
elif [[ -z "$oldest" ]]; then
    builder="$root/../shared/tools/bash-3.2/build.sh"
    if [[ ! -x "$builder" ]]; then
        echo "SKIP: no bash 3.2 here (no OLDEST_BASH, not macOS, no $builder)"
        exit 77
    fi
    oldest="$("$builder" | tail -n 1)" || { echo "FAIL: $builder could not build bash 3.2"; exit 1; }
fi
version="$("$oldest" -c 'echo "${BASH_VERSINFO[0]}.${BASH_VERSINFO[1]}"')"
echo "the oldest bash: $oldest, version $version"
[[ "$version" == 3.2 ]] || { echo "FAIL: $oldest is bash $version, not 3.2"; exit 1; }
# Every script started as "bash ..." or through "#!/usr/bin/env bash" takes that bash.
bin="$(mktemp -d)"
trap 'rm -rf "$bin"' EXIT
ln -s "$oldest" "$bin/bash"
export PATH="$bin:$PATH"

passed=0 failed=0
run() { # run NAME COMMAND...
    local name="$1" out
    shift
    if out="$("$@" 2>&1)"; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}
run "lint-shell.sh: every script parses under bash $version and uses nothing newer" \
    "$oldest" "$root/scripts/lint-shell.sh" "$oldest"
for test in "$root"/tests/scripts/tst_*.sh; do
    [[ "$(basename "$test")" != tst_oldest_bash.sh ]] || continue
    case "$(basename "$test")" in
        tst_partner_builds_mount.sh | tst_partner_builds_doc.sh)
            # (They need the tools, and python3 for the stand-in codesign.)
            if [[ -x "$build/tools/stamp/evyr-stamp" ]] && command -v python3 > /dev/null; then
                run "$(basename "$test") under bash $version" "$oldest" "$test" "$build"
            else
                echo "skipped: $(basename "$test") (no tools in $build, or no python3)"
            fi
            ;;
        tst_help_examples.sh)
            # (Once for each tool, with the sample and, off macOS, the stand-ins of fake-macos.)
            fake=""
            [[ "$(uname -s)" == Darwin ]] || fake="$root/tests/scripts/fake-macos"
            for tool in "$build/tools/inspect/evyr-inspect" "$build/tools/stamp/evyr-stamp"; do
                if [[ -x "$tool" ]] && command -v python3 > /dev/null; then
                    run "$(basename "$test") $(basename "$tool") under bash $version" "$oldest" \
                        "$test" "$tool" "$root/examples/Sample.app" \
                        "$root/examples/sample-config.json" "$fake"
                else
                    echo "skipped: $(basename "$test") $(basename "$tool") (not built, or no python3)"
                fi
            done
            ;;
        tst_check_architectures.sh)
            # (With its stand-in lipo, which takes ELF files for Mach-O ones: not on macOS.)
            if [[ "$(uname -s)" != Darwin && -f "$build/CMakeCache.txt" ]]; then
                run "$(basename "$test") under bash $version" "$oldest" "$test" "$build"
            else
                echo "skipped: $(basename "$test") (macOS, or no build in $build)"
            fi
            ;;
        *) run "$(basename "$test") under bash $version" "$oldest" "$test" ;;
    esac
done
echo "$passed passed, $failed failed"
((failed == 0))
