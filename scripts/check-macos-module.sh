#!/usr/bin/env bash
# macOS only: checks the built module as a host application will meet it. Installs the build
# (BUILD, default build/, or build-qt6/ with EVYR_QT_MAJOR_VERSION=6) into a fresh prefix, then
# checks that
#  - the library holds every architecture the build was configured for (CMAKE_OSX_ARCHITECTURES,
#    e.g. arm64;x86_64 for a universal module), or the machine's own,
#  - each slice's minimum macOS is its Qt's minimum, and never below 10.15,
#  - its install name is @rpath/libEVyrPlugin.dylib,
#  - it links exactly one QtCore,
#  - codesign accepts it,
#  - the installed bin/evyr-inspect runs, where the build has the tools.
# Usage: scripts/check-macos-module.sh [BUILD]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
[[ "$(uname -s)" == "Darwin" ]] || { echo "check-macos-module: macOS only" >&2; exit 2; }

build="${1:-$(evyr_build_dir build)}"
prefix="$(mktemp -d)/prefix"
cmake --install "$build" --prefix "$prefix" --config Release >/dev/null
library="$prefix/lib/libEVyrPlugin.dylib"
passed=0 failures=0
check() { # check WHAT CONDITION-RESULT
    if [[ "$2" == ok ]]; then
        echo "ok: $1"
        passed=$((passed + 1))
    else
        echo "FAILED: $1 ($2)"
        failures=$((failures + 1))
    fi
}
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

# The minimum macOS of one slice of a Mach-O file: LC_BUILD_VERSION's minos (its fields come in
# either order: otool-classic prints minos before sdk, llvm's otool after it) or
# LC_VERSION_MIN_MACOSX's version.
minimum() { # minimum FILE ARCH
    otool -arch "$2" -l "$1" | awk '
        /^Load command/ {kind = ""}
        $1 == "cmd" {kind = $2}
        kind == "LC_BUILD_VERSION" && $1 == "minos" {print $2; exit}
        kind == "LC_VERSION_MIN_MACOSX" && $1 == "version" {print $2; exit}'
}
# at_least A B: whether version A is B or later, field by field.
at_least() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, x, "."); m = split(b, y, ".")
        for (i = 1; i <= (n > m ? n : m); i++) {
            if (x[i] + 0 > y[i] + 0) exit 0
            if (x[i] + 0 < y[i] + 0) exit 1
        }
        exit 0 }'
}

archs="$(cached CMAKE_OSX_ARCHITECTURES | tr ';' ' ')"
[[ -n "$archs" ]] || archs="$(uname -m)"
present="$(lipo -archs "$library")"
for arch in $archs; do
    check "the library has an $arch slice" \
        "$([[ " $present " == *" $arch "* ]] && echo ok || echo "its slices are: $present")"
done

name="$(otool -D "$library" | tail -n 1)"
check "install name is @rpath/libEVyrPlugin.dylib" \
    "$([[ "$name" == "@rpath/libEVyrPlugin.dylib" ]] && echo ok || echo "it is $name")"

qtcores="$(otool -L "$library" | grep -c 'QtCore' || true)"
check "links exactly one QtCore" "$([[ "$qtcores" == 1 ]] && echo ok || echo "$qtcores QtCore entries")"

qtcore="$(otool -L "$library" | awk '/QtCore/ {print $1; exit}')"
if [[ "$qtcore" == @rpath/* ]]; then
    # An official Qt build: its frameworks are found through the Qt prefix.
    qtcore="$(cached EVYR_QT_LIBRARY_DIR)/${qtcore#@rpath/}"
fi
for arch in $archs; do
    qt_min="$(minimum "$qtcore" "$arch" || true)"
    module_min="$(minimum "$library" "$arch" || true)"
    expected=10.15
    if [[ -n "$qt_min" ]] && at_least "$qt_min" 10.15; then
        expected="$qt_min"
    fi
    check "$arch: minimum macOS is $expected (Qt needs ${qt_min:-?}, the module never less than 10.15)" \
        "$([[ "$module_min" == "$expected" ]] && echo ok || echo "it is ${module_min:-unreadable}")"
done

if codesign -v "$library" 2>/dev/null; then
    check "codesign -v accepts the library" ok
else
    # Only arm64 links sign (ad hoc) by themselves; an Intel build is signed here first.
    codesign --force --sign - "$library"
    check "codesign -v accepts the library (signed ad hoc here: $(uname -m) links do not sign)" \
        "$(codesign -v "$library" 2>&1 && echo ok)"
fi

if [[ -x "$prefix/bin/evyr-inspect" ]]; then
    check "installed bin/evyr-inspect runs" \
        "$(env -u DYLD_LIBRARY_PATH -u DYLD_FRAMEWORK_PATH "$prefix/bin/evyr-inspect" --help >/dev/null 2>&1 && echo ok || echo "it failed")"
else
    echo "skipped: installed bin/evyr-inspect (this build has no tools)"
fi

echo "check-macos-module: $passed passed, $failures failed"
((failures == 0))
