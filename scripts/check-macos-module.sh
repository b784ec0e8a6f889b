#!/usr/bin/env bash
# macOS only: checks the built module as a host application will meet it. Installs the build
# (build/, or build-qt6/ with EVYR_QT_MAJOR_VERSION=6) into a fresh prefix, then checks that
#  - the library's install name is @rpath/libEVyrPlugin.dylib,
#  - its minimum macOS is the Qt's own minimum, and never below 10.15,
#  - it links exactly one QtCore,
#  - codesign accepts it,
#  - the installed bin/evyr-inspect runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
[[ "$(uname -s)" == "Darwin" ]] || { echo "check-macos-module: macOS only" >&2; exit 2; }

build="$(evyr_build_dir build)"
prefix="$(mktemp -d)/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
library="$prefix/lib/libEVyrPlugin.dylib"
failures=0
check() { # check WHAT CONDITION-RESULT
    if [[ "$2" == ok ]]; then echo "ok: $1"; else echo "FAILED: $1 ($2)"; failures=$((failures + 1)); fi
}

# The minimum macOS of a Mach-O file: LC_BUILD_VERSION's minos or LC_VERSION_MIN_MACOSX's version.
minimum() {
    otool -l "$1" | awk '/LC_BUILD_VERSION|LC_VERSION_MIN_MACOSX/ {found = 1}
                         found && ($1 == "minos" || $1 == "version") {print $2; exit}'
}

name="$(otool -D "$library" | tail -n 1)"
check "install name is @rpath/libEVyrPlugin.dylib" \
    "$([[ "$name" == "@rpath/libEVyrPlugin.dylib" ]] && echo ok || echo "it is $name")"

qtcores="$(otool -L "$library" | grep -c 'QtCore' || true)"
check "links exactly one QtCore" "$([[ "$qtcores" == 1 ]] && echo ok || echo "$qtcores QtCore entries")"

qtcore="$(otool -L "$library" | awk '/QtCore/ {print $1; exit}')"
if [[ "$qtcore" == @rpath/* ]]; then
    # An official Qt build: its frameworks are found through the Qt prefix.
    qtcore="$(cd "$build" && sed -n 's/^EVYR_QT_LIBRARY_DIR:[A-Z]*=//p' CMakeCache.txt)/${qtcore#@rpath/}"
fi
qt_min="$(minimum "$qtcore" || true)"
module_min="$(minimum "$library")"
expected=10.15
if [[ -n "$qt_min" ]] && [[ "$(printf '%s\n%s\n' "$qt_min" 10.15 | sort -V | tail -n 1)" == "$qt_min" ]]; then
    expected="$qt_min"
fi
check "minimum macOS is $expected (Qt needs ${qt_min:-?}, the module never less than 10.15)" \
    "$([[ "$module_min" == "$expected" ]] && echo ok || echo "it is $module_min")"

if codesign -v "$library" 2>/dev/null; then
    check "codesign -v accepts the library" ok
else
    # Only arm64 links sign (ad hoc) by themselves; an Intel build is signed here first.
    codesign --force --sign - "$library"
    check "codesign -v accepts the library (signed ad hoc here: $(uname -m) links do not sign)" \
        "$(codesign -v "$library" 2>&1 && echo ok)"
fi

check "installed bin/evyr-inspect runs" \
    "$(env -u DYLD_LIBRARY_PATH -u DYLD_FRAMEWORK_PATH "$prefix/bin/evyr-inspect" --help >/dev/null 2>&1 && echo ok || echo "it failed")"

echo "check-macos-module: $((5 - failures)) passed, $failures failed"
((failures == 0))
