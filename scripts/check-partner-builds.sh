#!/usr/bin/env bash
# The partner-build pipeline on a real bundle, as a release job runs it: a small signed app
# (an executable, Info.plist, two language folders) is stamped for two partners with ad-hoc
# signing (--sign -) and a disk image each; every build must then pass evyr-stamp verify,
# codesign --verify --strict --deep and evyr-inspect --strict, also from inside its mounted
# image (macOS). Then one stamped file is changed after signing: evyr-inspect must say
# seal-broken and verify must fail. BUILD is a build folder with the tools (default: build).
# An image still attached when a check fails is detached before the work folder is removed.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
stamp="$build/tools/stamp/evyr-stamp"
inspect="$build/tools/inspect/evyr-inspect"
for tool in codesign hdiutil cc; do
    command -v "$tool" > /dev/null || { echo "check-partner-builds: $tool not found" >&2; exit 2; }
done
work="$(mktemp -d)"
# Images still attached when the script ends (a check between attach and detach failed) are
# detached before the work folder goes, so that nothing is removed under a mounted image; one
# that will not detach even with -force keeps the work folder, and says where it is.
attached=()
# hdiutil fails now and then with "Resource busy" on a busy runner, for spells of up to a
# minute: each attach and detach is tried again after 2, 4, 8, 16 and 30 seconds, a minute in
# all, the last detach with -force. (EVYR_TEST_SHORT_PAUSES=1, for the tests: a hundredth as long.)
pause() { # pause SECONDS VERB
    local seconds="$1"
    [[ "${EVYR_TEST_SHORT_PAUSES:-0}" != 1 ]] || seconds="$(awk -v s="$1" 'BEGIN { print s / 100 }')"
    echo "check-partner-builds: hdiutil $2 failed; trying again in $seconds s (for up to a minute in all)" >&2
    sleep "$seconds"
}
attach() {
    local seconds
    for seconds in 2 4 8 16 30 0; do
        hdiutil attach "$@" > /dev/null && return 0
        ((seconds)) || return 1
        pause "$seconds" attach
    done
}
detach() {
    local seconds
    for seconds in 2 4 8 16 30; do
        hdiutil detach "$1" > /dev/null 2>&1 && return 0
        pause "$seconds" detach
    done
    hdiutil detach -force "$1" > /dev/null
}
cleanup() {
    local mount kept=0
    for mount in ${attached[@]+"${attached[@]}"}; do
        detach "$mount" 2> /dev/null || {
            echo "check-partner-builds: could not detach $mount; left $work in place" >&2
            kept=1
        }
    done
    ((kept)) || rm -rf "$work"
}
trap cleanup EXIT

app="$work/Demo.app"
mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources/en.lproj" "$app/Contents/Resources/de.lproj"
printf 'int main(void) { return 0; }\n' | cc -x c - -o "$app/Contents/MacOS/Demo"
cat > "$app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>Demo</string>
<key>CFBundleIdentifier</key><string>com.example.evyr.demo</string>
<key>CFBundleName</key><string>Demo</string>
<key>CFBundlePackageType</key><string>APPL</string>
<key>CFBundleVersion</key><string>1</string>
</dict></plist>
PLIST
printf '"CFBundleName" = "Demo";\n' > "$app/Contents/Resources/en.lproj/InfoPlist.strings"
printf '"CFBundleName" = "Demo";\n' > "$app/Contents/Resources/de.lproj/InfoPlist.strings"
codesign --force --sign - "$app"

acme='{"HasAgent": "1", "ChannelString": "ACME", "BuyURL": "https://acme.test/buy"}'
beta='{"HasAgent": "1", "ChannelString": "BETA"}'
printf '{"all": %s}\n' "$acme" > "$work/acme.json"
printf '{"all": %s}\n' "$beta" > "$work/beta.json"
partners="$work/partners.json"
printf '{"partners": [{"name": "acme", "all": %s}, {"name": "beta", "all": %s}]}\n' "$acme" "$beta" \
    > "$partners"
out="$work/out"
"$stamp" batch "$app" --partners "$partners" --out "$out" --sign - --dmg
"$stamp" verify "$out" --partners "$partners"
for partner in acme beta; do
    build_app="$out/$partner/Demo.app"
    codesign --verify --strict --deep "$build_app"
    "$inspect" --strict --format gcc "$build_app"
    if [[ "$(uname -s)" == Darwin ]]; then
        mount="$work/mount-$partner"
        mkdir "$mount"
        attach -readonly -nobrowse -mountpoint "$mount" "$out/$partner/Demo.dmg"
        attached=("$mount")
        # The image holds the bundle, or is the bundle's folder itself.
        mounted="$mount/Demo.app"
        [[ -d "$mounted" ]] || mounted="$mount"
        "$inspect" --strict --format gcc "$mounted"
        "$stamp" verify "$mounted" --agent "$work/$partner.json"
        detach "$mount"
        attached=()
    fi
done

# A change after signing breaks the seal, and both tools say so.
printf '"pid" = "9";\n' >> "$out/acme/Demo.app/Contents/Resources/en.lproj/InfoPlist.strings"
if "$inspect" --strict --format gcc "$out/acme/Demo.app" > "$work/tampered.txt"; then
    echo "check-partner-builds: evyr-inspect --strict passed a build changed after signing" >&2
    exit 1
fi
grep -q '\[seal-broken\]' "$work/tampered.txt" || {
    cat "$work/tampered.txt"
    echo "check-partner-builds: no seal-broken finding for a build changed after signing" >&2
    exit 1
}
if "$stamp" verify "$out" --partners "$partners" > "$work/verify.txt"; then
    echo "check-partner-builds: verify passed a build changed after signing" >&2
    exit 1
fi
grep -q '^FAILED acme: ' "$work/verify.txt"
echo "check-partner-builds: both partners' builds pass, and a change after signing is caught"
