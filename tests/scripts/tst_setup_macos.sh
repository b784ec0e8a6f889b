#!/usr/bin/env bash
# The macOS set-up's choices, run anywhere with a fake Homebrew: a failing install stops with
# brew's own message, qt@5 blocked by Qt 6's formulae stops and says what to do, a disabled
# qt@5 falls back to Qt 6 and says so (and is installed with --force when Qt 5 is asked for),
# the deprecation warning that every qt@5 install prints is never taken for "disabled", and brew
# is found under HOMEBREW_PREFIX. The stand-in brew decides on a formula's deprecation and
# disabling by their dates as Homebrew does: a formula deprecated and disabled (qt@5 after
# 2027-05-19) still installs, with a warning, and the set-up says what that means.
set -uo pipefail
setup="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/setup.sh}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/brew/bin"

# uname and xcode-select as on a Mac.
printf '#!/bin/sh\necho Darwin\n' >"$work/bin/uname"
printf '#!/bin/sh\necho /Library/Developer/CommandLineTools\n' >"$work/bin/xcode-select"
printf '#!/bin/sh\necho "cmake version 3.31.0"\n' >"$work/bin/cmake"
# brew: the stand-in of tests/scripts/fake-macos, which decides as Homebrew does.
cp "$(dirname "${BASH_SOURCE[0]}")/fake-macos/brew" "$work/brew/bin/brew"
chmod +x "$work/bin/"* "$work/brew/bin/brew"

passed=0 failed=0
# expect NAME STATUS PATTERN [VAR=VALUE...]: runs the set-up with the fake brew on PATH (only
# under HOMEBREW_PREFIX where that is given); its status and output (its lines joined by
# blanks) must match PATTERN, no line of it may match ABSENT where that is set (ABSENT=...
# expect ...), and the log of brew's installs must match LOGGED where that is set.
expect() {
    local name="$1" status="$2" pattern="$3" path="$work/bin:$work/brew/bin:/usr/bin:/bin"
    shift 3
    [[ " $* " != *" HOMEBREW_PREFIX="* ]] || path="$work/bin:/usr/bin:/bin"
    local out code=0
    rm -f "$work/brew.log"
    out="$(env -i PATH="$path" HOME="$work" FAKE_INSTALLED="cmake pkgconf libplist google-benchmark doxygen help2man" "$@" \
        "$BASH" -c 'source "$1"; evyr_setup; echo "CMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH:-}"' - "$setup" 2>&1)" || code=$?
    local joined="${out//$'\n'/ }"
    if [[ "$code" == "$status" || ("$status" == fail && "$code" != 0) ]] && grep -qE -e "$pattern" <<<"$joined" \
        && { [[ -z "${ABSENT:-}" ]] || ! grep -qE -e "$ABSENT" <<<"$out"; } \
        && { [[ -z "${LOGGED:-}" ]] || grep -qE -e "$LOGGED" "$work/brew.log" 2>/dev/null; }; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name (status $code, expected $status; output must match: $pattern${ABSENT:+; and not: $ABSENT}${LOGGED:+; brew log: $LOGGED})"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}

# Homebrew's words, as it says them before and after qt@5's disable date.
deprecated="Warning: qt@5 has been deprecated because it is not supported upstream! It will be disabled on 2027-05-19."
disabled="Error: qt@5 has been disabled because it is not supported upstream! It was disabled on 2027-05-19."
removed='Error: No available formula with the name "qt@5".'
download="curl: (56) Recv failure: Connection reset by peer
Error: qt@5: Failed to download resource \"qt@5_bottle_manifest\""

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
ABSENT="Qt 6|no longer" expect "default: the deprecation warning, then a failed download, stops without a fallback" fail \
    "'brew install qt@5' failed" "FAKE_FAIL_qt_5=$deprecated
$download"
ABSENT="no longer|--force" expect "Qt 5: the deprecation warning, then a failed download, is a failure" fail \
    "'brew install qt@5' failed" EVYR_QT_MAJOR_VERSION=5 "FAKE_FAIL_qt_5=$deprecated
$download"
LOGGED="^install --force qt@5$" expect "Qt 5: a disabled qt@5 is installed with --force, said so" 0 \
    "installing it with 'brew install --force qt@5'.*CMAKE_PREFIX_PATH=/fake/opt/qt@5$" EVYR_QT_MAJOR_VERSION=5 "FAKE_FAIL_qt_5=$disabled"
expect "Qt 5: a forced install that fails stops with brew's message" fail \
    "'brew install --force qt@5' failed" EVYR_QT_MAJOR_VERSION=5 "FAKE_FAIL_qt_5=$disabled" \
    "FAKE_FORCE_FAIL_qt_5=$download"
expect "Qt 5: qt@5 gone from Homebrew names the official Qt 5.15 binaries" fail \
    "no longer has qt@5.*install-official-qt.sh 5.15.2" EVYR_QT_MAJOR_VERSION=5 "FAKE_FAIL_qt_5=$removed"
ABSENT="--force" expect "default: qt@5 gone from Homebrew falls back to Qt 6" 0 \
    "CMAKE_PREFIX_PATH=/fake/opt/qtbase" "FAKE_FAIL_qt_5=$removed"
LOGGED="^install qtbase$" ABSENT="--force" expect "default: a disabled qt@5 is not forced; Qt 6 is installed" 0 \
    "EVYR_QT_MAJOR_VERSION=5" "FAKE_FAIL_qt_5=$disabled"
# The stand-in brew deciding as Homebrew does, on dates around qt@5's disable date: deprecated
# (since 2026-05-19) and disabled (on 2027-05-19), a plain install still succeeds, with the
# deprecation warning; disabled alone, it is refused and --force installs it; then it is gone.
both="FAKE_DEPRECATE_qt_5=2026-05-19 FAKE_DISABLE_qt_5=2027-05-19"
LOGGED="^install qt@5$" ABSENT="--force|no longer|Homebrew installed qt@5" \
    expect "before the disable date: the deprecation warning, qt@5 installed" 0 \
    "Warning: qt@5 has been deprecated because it is not supported upstream! It will be disabled on 2027-05-19\..*CMAKE_PREFIX_PATH=/fake/opt/qt@5$" \
    FAKE_TODAY=2027-01-02 $both
LOGGED="^install qt@5$" ABSENT="--force|no longer" \
    expect "on the disable date: still deprecated first, qt@5 installed" 0 \
    "It will be disabled on 2027-05-19\..*CMAKE_PREFIX_PATH=/fake/opt/qt@5$" FAKE_TODAY=2027-05-19 $both
LOGGED="^install qt@5$" ABSENT="--force|no longer|Qt 6 \(formulae" \
    expect "after the disable date, deprecated and disabled: a plain install, qt@5 kept and the set-up says why" 0 \
    "has been deprecated because it is not supported upstream! It was disabled on 2027-05-19\..*Homebrew installed qt@5, which it disabled \(2027-05-19\).*CMAKE_PREFIX_PATH=/fake/opt/qt@5$" \
    FAKE_TODAY=2027-06-01 $both
LOGGED="^install qt@5$" ABSENT="--force" \
    expect "Qt 5 after the disable date, deprecated and disabled: no --force" 0 \
    "Homebrew installed qt@5, which it disabled.*CMAKE_PREFIX_PATH=/fake/opt/qt@5$" \
    EVYR_QT_MAJOR_VERSION=5 FAKE_TODAY=2027-06-01 $both
LOGGED="^install qtbase$" ABSENT="--force" \
    expect "disabled alone: a plain install refused, the default falls back to Qt 6" 0 \
    "Error: qt@5 has been disabled because it is not supported upstream! It was disabled on 2027-05-19\..*no longer installs qt@5.*CMAKE_PREFIX_PATH=/fake/opt/qtbase$" \
    FAKE_TODAY=2027-06-01 FAKE_DISABLE_qt_5=2027-05-19
LOGGED="^install --force qt@5$" \
    expect "disabled alone: Qt 5 installed with --force, with Homebrew's warning" 0 \
    "installing it with 'brew install --force qt@5'.*Warning: qt@5 has been disabled because.*CMAKE_PREFIX_PATH=/fake/opt/qt@5$" \
    EVYR_QT_MAJOR_VERSION=5 FAKE_TODAY=2027-06-01 FAKE_DISABLE_qt_5=2027-05-19
ABSENT="--force" expect "a year after the disable date, gone: the default falls back to Qt 6" 0 \
    "No available formula with the name \"qt@5\".*CMAKE_PREFIX_PATH=/fake/opt/qtbase$" \
    FAKE_TODAY=2028-06-01 FAKE_REMOVED_qt_5=1
expect "brew found under HOMEBREW_PREFIX" 0 "CMAKE_PREFIX_PATH=/fake/opt/qt@5" "HOMEBREW_PREFIX=$work/brew"
expect "EVYR_NO_HOMEBREW: the Qt of CMAKE_PREFIX_PATH" 0 "CMAKE_PREFIX_PATH=/my/Qt/6.8.3/macos$" \
    EVYR_NO_HOMEBREW=1 CMAKE_PREFIX_PATH=/my/Qt/6.8.3/macos

echo "$passed passed, $failed failed"
((failed == 0))
