#!/usr/bin/env bash
# check-architectures.sh on a build, with a stand-in lipo (tests/scripts/fake-macos/lipo; not
# on macOS, where the workflow's Rosetta rows run it with lipo itself): it passes where the
# project's products hold the architecture asked for, although the build folder holds CMake's
# compiler probe (arm64 on Apple Silicon, built without -arch), and fails naming an installed
# product (the module) or a program CTest runs (a plugin test's host) that holds another slice.
# Usage: tests/scripts/tst_check_architectures.sh BUILD
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: tst_check_architectures.sh BUILD}" && pwd)"
script="$here/../../scripts/check-architectures.sh"
export PATH="$here/fake-macos:$PATH"
passed=0 failed=0
expect() { # expect NAME STATUS PATTERN [VAR=VALUE...]
    local name="$1" status="$2" pattern="$3" out code=0
    shift 3
    out="$(env "$@" "$BASH" "$script" "$build" x86_64 2>&1)" || code=$?
    if [[ "$code" == "$status" ]] && grep -qE -e "$pattern" <<< "$out"; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name (status $code, expected $status; output must match: $pattern)"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}
probe="$(find "$build/CMakeFiles" -path '*CompilerId*' -name a.out | head -n 1)"
if [[ -n "$probe" && "$(lipo -archs "$probe")" == arm64 ]]; then
    echo "PASS: the build folder holds CMake's probe, arm64 here: ${probe#"$build/"}"
    passed=$((passed + 1))
else
    echo "FAIL: no compiler probe of CMake's in $build/CMakeFiles"
    failed=$((failed + 1))
fi
expect "the products are x86_64 alone; CMake's probe is not looked at" 0 \
    "Mach-O files \\([0-9]+ installed, [0-9]+ that CTest runs\\), 0 of them not x86_64 alone" FAKE_LIPO_ARCHS=x86_64
plugin="$(basename "$(ls "$build"/libEVyrPlugin.* | head -n 1)")"
expect "the installed module with another slice fails, named" 1 \
    "lib/$plugin: arm64 x86_64, not x86_64" "FAKE_LIPO_OTHER=$plugin"
expect "a test program CTest runs with another slice fails, named" 1 \
    "tests/PluginHost.app/Contents/MacOS/tst_evyrplugin: arm64 x86_64" FAKE_LIPO_OTHER=tst_evyrplugin
expect "a build of another architecture fails" 1 "not x86_64" FAKE_LIPO_ARCHS=arm64
echo "$passed passed, $failed failed"
((failed == 0))
