#!/usr/bin/env bash
# macOS: checks that the project's own products hold exactly the architectures ARCH... (default:
# the build's CMAKE_OSX_ARCHITECTURES), so that under Rosetta every test ran translated. The
# products are the Mach-O files of the installed build (the module, the tools) and every
# program in the build folder that CTest runs or hands a test (the test programs, the plugin
# file qtplugininfo reads). Never CMake's own compiler probes (CMakeFiles/*/CompilerId*/a.out,
# built without -arch) or what the tests build for themselves.
# Usage: scripts/check-architectures.sh BUILD [ARCH...]
set -euo pipefail
build="$(cd "${1:?usage: check-architectures.sh BUILD [ARCH...]}" && pwd)"
shift
wanted="$*"
[[ -n "$wanted" ]] || wanted="$(sed -n 's/^CMAKE_OSX_ARCHITECTURES:[A-Z]*=//p' "$build/CMakeCache.txt" | tr ';' ' ')"
[[ -n "$wanted" ]] || { echo "check-architectures: no architectures given, and $build names none" >&2; exit 2; }
sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }
wanted="$(echo "$wanted" | sorted)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --config Release > /dev/null
# Every word of every test's command, from CTest's own list (read with CMake's JSON reader).
(cd "$build" && ctest -C Release --show-only=json-v1) > "$work/tests.json"
cat > "$work/words.cmake" << 'CMAKE'
file(READ "${FILE}" json)
string(JSON count LENGTH "${json}" tests)
if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON words ERROR_VARIABLE none LENGTH "${json}" tests ${i} command)
        if(none OR words EQUAL 0)
            continue()
        endif()
        math(EXPR end "${words} - 1")
        foreach(j RANGE ${end})
            string(JSON word GET "${json}" tests ${i} command ${j})
            message("${word}")
        endforeach()
    endforeach()
endif()
CMAKE
cmake "-DFILE=$work/tests.json" -P "$work/words.cmake" > "$work/words.txt" 2>&1
{
    find "$work/prefix" -type f
    physical="$(cd "$build" && pwd -P)"
    while IFS= read -r word; do
        case "$word" in
            "$build"/* | "$physical"/*) [[ -f "$word" ]] && echo "$word" ;;
        esac
    done < "$work/words.txt"
} | sort -u > "$work/candidates.txt"

found=0 installed=0 failed=0
while IFS= read -r file; do
    slices="$(lipo -archs "$file" 2> /dev/null)" || continue
    found=$((found + 1))
    [[ "$file" != "$work/prefix/"* ]] || installed=$((installed + 1))
    name="${file#"$work/prefix/"}"
    if [[ "$(echo "$slices" | sorted)" != "$wanted" ]]; then
        echo "check-architectures: ${name#"$build/"}: $slices, not $wanted"
        failed=$((failed + 1))
    fi
done < "$work/candidates.txt"
echo "check-architectures: $found of the project's Mach-O files ($installed installed, $((found - installed)) that CTest runs), $failed of them not ${wanted% } alone"
((installed > 0 && found > installed && failed == 0))
