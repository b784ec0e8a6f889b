#!/usr/bin/env bash
# install-official-qt.sh on an official Qt 5.15 that is already there (nothing is fetched):
# every CMake list entry that names AGL goes, wherever it stands, and the rest stays as it was;
# a version it does not know is refused with exit status 2.
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/install-official-qt.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/5.15.2/clang_64"
mkdir -p "$prefix/lib/QtCore.framework" "$prefix/lib/cmake/Qt5Gui"
touch "$prefix/lib/QtCore.framework/QtCore"
extras="$prefix/lib/cmake/Qt5Gui/Qt5GuiConfigExtras.cmake"
cat > "$extras" << 'CMAKE'
_qt5gui_find_extra_libs(EGL "EGL" "" "")
_qt5gui_find_extra_libs(OPENGL "/System/Library/Frameworks/OpenGL.framework;/System/Library/Frameworks/AGL.framework" "" "")
_qt5gui_find_extra_libs(FIRST "-framework AGL;-framework OpenGL" "" "")
_qt5gui_find_extra_libs(ALONE "AGL" "" "")
CMAKE
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
out="$("$BASH" "$script" 5.15.2 "$work" 2>&1)"
check "prints the prefix" test "$out" = "$prefix"
check "no AGL is left" bash -c '! grep -q AGL "$0"' "$extras"
expected='_qt5gui_find_extra_libs(EGL "EGL" "" "")
_qt5gui_find_extra_libs(OPENGL "/System/Library/Frameworks/OpenGL.framework" "" "")
_qt5gui_find_extra_libs(FIRST "-framework OpenGL" "" "")
_qt5gui_find_extra_libs(ALONE "" "" "")'
check "every other entry and line as it was" test "$(cat "$extras")" = "$expected"
"$BASH" "$script" 5.14.2 "$work" > /dev/null 2>&1
check "a version it does not know: exit 2" test "$?" = 2
checks_done
