#!/usr/bin/env bash
# check-partner-builds.sh with a check that fails while a partner's disk image is attached (the
# stand-in hdiutil changes the image's agent files as it mounts them): the script must fail,
# detach every image it attached, and leave no work folder behind. BUILD is a build folder
# with the tools. Then the whole check on a busy machine, where each hdiutil step fails twice.
# The script's work folder is made in TMPDIR, which the test points at a folder of its own; what
# the system's tools keep there (macOS's cc and python3 are xcrun shims, which write their
# cache xcrun_db into TMPDIR) is not the script's and is ignored: only a folder the script made
# (mktemp's tmp.*) counts as left. A cc that writes xcrun_db as the shim does stands in for it
# on every system.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: tst_partner_builds_mount.sh BUILD}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/work" "$tmp/shim"
log="$tmp/hdiutil.log"
fail() {
    echo "FAIL: $*"
    sed 's/^/    /' "$tmp/out.txt"
    echo "0 passed, 1 failed"
    exit 1
}
printf '#!/bin/sh\n: > "${TMPDIR:-/tmp}/xcrun_db"\nexec %s "$@"\n' "'$(command -v cc)'" > "$tmp/shim/cc"
chmod +x "$tmp/shim/cc"
# left: what the script left in the work folder (the system's files aside).
left() { (cd "$tmp/work" && ls -d tmp.* 2> /dev/null); }
if PATH="$tmp/shim:$here/fake-macos:$PATH" TMPDIR="$tmp/work" FAKE_HDIUTIL_LOG="$log" FAKE_HDIUTIL_TAMPER=1 \
    "$BASH" "$here/../../scripts/check-partner-builds.sh" "$build" > "$tmp/out.txt" 2>&1; then
    fail "the check passed a disk image whose agent files were changed"
fi
grep -q '^attach ' "$log" 2>/dev/null || fail "no image was attached"
attached="$(grep '^attach ' "$log" | cut -d' ' -f2- | sort)"
detached="$(grep '^detach ' "$log" | cut -d' ' -f2- | sort)"
[[ "$attached" == "$detached" ]] || fail "attached: $attached; detached: ${detached:-nothing}"
[[ -z "$(left)" ]] || fail "the work folder was left: $(left)"
echo "PASS: the failed check's image is detached and the work folder removed"

# A busy machine: every hdiutil step fails twice with "Resource busy" before it works; the
# tool's create and the script's attach and detach try again, and the check passes. Then
# attach and detach busy five times, which the script waits out (a minute in all, a hundredth
# of it here), saying so.
rm -f "$log"*
if ! PATH="$tmp/shim:$here/fake-macos:$PATH" TMPDIR="$tmp/work" FAKE_HDIUTIL_LOG="$log" FAKE_HDIUTIL_BUSY=2 FAKE_HDIUTIL_BUSY_MOUNTS='*/mount-*' EVYR_TEST_SHORT_PAUSES=1 \
    "$BASH" "$here/../../scripts/check-partner-builds.sh" "$build" > "$tmp/out.txt" 2>&1; then
    fail "the check failed on a busy hdiutil"
fi
for verb in create attach detach; do
    [[ "$(grep -c "^busy $verb" "$log")" == 2 ]] || fail "hdiutil $verb was not tried again twice"
done
[[ -z "$(left)" ]] || fail "the work folder was left: $(left)"
echo "PASS: a busy hdiutil is tried again at each step"
rm -f "$log"*
if ! PATH="$tmp/shim:$here/fake-macos:$PATH" TMPDIR="$tmp/work" FAKE_HDIUTIL_LOG="$log" FAKE_HDIUTIL_BUSY=5 \
    FAKE_HDIUTIL_BUSY_VERBS="attach detach" FAKE_HDIUTIL_BUSY_MOUNTS='*/mount-*' EVYR_TEST_SHORT_PAUSES=1 \
    "$BASH" "$here/../../scripts/check-partner-builds.sh" "$build" > "$tmp/out.txt" 2>&1; then
    fail "the check failed on an hdiutil busy for most of a minute"
fi
for verb in attach detach; do
    [[ "$(grep -c "^busy $verb" "$log")" == 5 ]] || fail "hdiutil $verb was not tried again five times"
done
grep -q "hdiutil attach failed; trying again in 0.3 s (for up to a minute in all)" "$tmp/out.txt" \
    || fail "the last pause (30 s) was not said"
[[ -z "$(left)" ]] || fail "the work folder was left: $(left)"
echo "PASS: a busy attach and detach are tried again for a minute"
echo "3 passed, 0 failed"
