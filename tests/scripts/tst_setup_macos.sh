#!/usr/bin/env bash
# The macOS set-up's choices, run anywhere with a fake Homebrew: a failing install stops with
# brew's own message, qt@5 blocked by Qt 6's formulae stops and says what to do, a disabled
# qt@5 falls back to Qt 6 and says so, and brew is found under HOMEBREW_PREFIX.
set -uo pipefail
setup="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/setup.sh}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/brew/bin"

# uname and xcode-select as on a Mac.
printf '#!/bin/sh\necho Darwin\n' >"$work/bin/uname"
printf '#!/bin/sh\necho /Library/Developer/CommandLineTools\n' >"$work/bin/xcode-select"
printf '#!/bin/sh\necho "cmake version 3.31.0"\n' >"$work/bin/cmake"
# brew: FAKE_INSTALLED lists the formulae already there; FAKE_FAIL_<formula> (with . and @
# as _) is the message of a failing install.
cat >"$work/brew/bin/brew" <<'BREW'
#!/usr/bin/env bash
case "$1" in
    shellenv) echo "export PATH=\"$(dirname "$0"):\$PATH\"" ;;
    --prefix) echo "/fake/opt/$2" ;;
    list) [[ " ${FAKE_INSTALLED:-} " == *" $3 "* ]] ;;
    install)
        var="FAKE_FAIL_${2//[@.]/_}"
        if [[ -n "${!var:-}" ]]; then echo "${!var}" >&2; exit 1; fi
        echo "==> Installing $2"
        ;;
esac
BREW
chmod +x "$work/bin/"* "$work/brew/bin/brew"

passed=0 failed=0
# expect NAME STATUS PATTERN [VAR=VALUE...]: runs the set-up with the fake brew on PATH (only
# under HOMEBREW_PREFIX where that is given); its status and output must match.
expect() {
    local name="$1" status="$2" pattern="$3" path="$work/bin:$work/brew/bin:/usr/bin:/bin"
    shift 3
    [[ " $* " != *" HOMEBREW_PREFIX="* ]] || path="$work/bin:/usr/bin:/bin"
    local out code=0
    out="$(env -i PATH="$path" HOME="$work" FAKE_INSTALLED="cmake pkgconf libplist google-benchmark" "$@" \
        bash -c 'source "$0"; evyr_setup; echo "CMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH:-}"' "$setup" 2>&1)" || code=$?
    if [[ "$code" == "$status" || ("$status" == fail && "$code" != 0) ]] && grep -qE "$pattern" <<<"$out"; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name (status $code, expected $status; output must match: $pattern)"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}

expect "default: qt@5" 0 "CMAKE_PREFIX_PATH=/fake/opt/qt@5"
expect "Qt 6: qtbase and qttools" 0 "CMAKE_PREFIX_PATH=/fake/opt/qtbase" EVYR_QT_MAJOR_VERSION=6
expect "Qt 6: a failing install stops with brew's message" fail \
    "Error: no bottle for qtbase.*" EVYR_QT_MAJOR_VERSION=6 "FAKE_FAIL_qtbase=Error: no bottle for qtbase"
expect "Qt 6: no unbound variable after a failure" fail "'brew install qtbase' failed" \
    EVYR_QT_MAJOR_VERSION=6 "FAKE_FAIL_qtbase=Error: no bottle for qtbase"
expect "Qt 5: a failing install stops with brew's message" fail "Error: network down" \
    EVYR_QT_MAJOR_VERSION=5 "FAKE_FAIL_qt_5=Error: network down"
expect "default: qt@5 blocked by linked Qt 6 formulae says what to do" fail "brew unlink qtbase" \
    "FAKE_FAIL_qt_5=Error: Cannot install qt@5 because conflicting formulae are installed."
expect "default: a disabled qt@5 falls back to Qt 6 and says so" 0 \
    "no longer installs qt@5.*" "FAKE_FAIL_qt_5=Error: qt@5 has been disabled because it is deprecated upstream!"
expect "default: the fallback takes qtbase" 0 "CMAKE_PREFIX_PATH=/fake/opt/qtbase" \
    "FAKE_FAIL_qt_5=Error: qt@5 has been disabled because it is deprecated upstream!"
expect "default: another failure of qt@5 stops, without a fallback" fail "'brew install qt@5' failed" \
    "FAKE_FAIL_qt_5=Error: Download failed"
expect "brew found under HOMEBREW_PREFIX" 0 "CMAKE_PREFIX_PATH=/fake/opt/qt@5" "HOMEBREW_PREFIX=$work/brew"
expect "EVYR_NO_HOMEBREW: the Qt of CMAKE_PREFIX_PATH" 0 "CMAKE_PREFIX_PATH=/my/Qt/6.8.3/macos$" \
    EVYR_NO_HOMEBREW=1 CMAKE_PREFIX_PATH=/my/Qt/6.8.3/macos

echo "$passed passed, $failed failed"
((failed == 0))
