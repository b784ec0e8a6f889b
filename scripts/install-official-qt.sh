#!/usr/bin/env bash
# macOS: installs an official Qt binary build with aqtinstall (from PyPI, into a virtual
# environment beside it) and prints its prefix, for CMAKE_PREFIX_PATH. Nothing is fetched when
# DIR already holds that version.
#   5.15.2  x86_64 only (the last open-source Qt 5 binaries); Apple Silicon runs it, and what
#           is built with it for x86_64, under Rosetta
#   6.x     universal (arm64 and x86_64)
# Xcode 26's SDK has no AGL framework, and Qt 5.15's CMake files still link it ("ld: framework
# 'AGL' not found"): its entries are taken out of them. Qt 6 links it up to 6.9.1; use 6.9.2
# or later with Xcode 26.
# Usage: scripts/install-official-qt.sh VERSION DIR
set -euo pipefail
version="${1:-}" dir="${2:-}"
fail() {
    echo "install-official-qt: $*" >&2
    exit 2
}
[[ -n "$version" && -n "$dir" ]] || fail "usage: install-official-qt.sh VERSION DIR (for example 5.15.2 ~/Qt)"
case "$version" in
    5.15.*) prefix="$dir/$version/clang_64" ;;
    6.*) prefix="$dir/$version/macos" ;;
    *) fail "Qt $version: give 5.15.x or 6.x" ;;
esac
if [[ ! -e "$prefix/lib/QtCore.framework/QtCore" ]]; then
    command -v python3 > /dev/null || fail "python3 is needed for aqtinstall"
    python3 -m venv "$dir/.aqtinstall" >&2
    "$dir/.aqtinstall/bin/pip" install --quiet 'aqtinstall>=3.1,<4' >&2
    "$dir/.aqtinstall/bin/aqt" install-qt mac desktop "$version" clang_64 --outputdir "$dir" >&2
    [[ -e "$prefix/lib/QtCore.framework/QtCore" ]] || fail "aqtinstall put no QtCore in $prefix"
fi
if [[ "$version" == 5.* ]]; then
    # An entry of a CMake list ("a;b") that names AGL, wherever it stands in the list.
    grep -rl --include='*.cmake' AGL "$prefix/lib/cmake" 2> /dev/null | while IFS= read -r file; do
        sed -E -e 's#;[^;"]*AGL[^;"]*##g' -e 's#"[^;"]*AGL[^;"]*;#"#g' -e 's#"[^;"]*AGL[^;"]*"#""#g' \
            "$file" > "$file.new"
        mv "$file.new" "$file"
    done
    if grep -rn --include='*.cmake' AGL "$prefix/lib/cmake" >&2; then
        fail "AGL is still named in Qt's CMake files (above); remove it there by hand"
    fi
fi
echo "$prefix"
