# Installs the build tree into a fresh prefix and runs the installed evyr-inspect with no
# loader variables set: it must find its Qt through its own run path.
# cmake -DEVYR_BUILD=... -DEVYR_PREFIX=... -DEVYR_TOOL=bin/evyr-inspect
#       [-DEVYR_MAN_PAGES=share/man/man1/evyr-inspect.1,...]
#       -DEVYR_EXPECTED_RPATH=<folder or empty> [-DEVYR_BUILD_TYPE=...] -P run.cmake
cmake_policy(VERSION 3.16)
include("${CMAKE_CURRENT_LIST_DIR}/../common/install.cmake")
evyr_install_fresh("${EVYR_BUILD}" "${EVYR_PREFIX}")
set(tool "${EVYR_PREFIX}/${EVYR_TOOL}")

# The run path written into the installed file.
if(APPLE)
    execute_process(COMMAND otool -l "${tool}" OUTPUT_VARIABLE load)
    string(REGEX MATCHALL "LC_RPATH[^\n]*\n[^\n]*\n[ ]*path [^\n]*" entries "${load}")
    set(rpath "")
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE ".*path ([^ ]*) \\(offset.*" "\\1" path "${entry}")
        list(APPEND rpath "${path}")
    endforeach()
else()
    file(READ_ELF "${tool}" RUNPATH runpath RPATH oldrpath)
    string(REPLACE ":" ";" rpath "${runpath};${oldrpath}")
endif()
list(REMOVE_ITEM rpath "")
if(EVYR_EXPECTED_RPATH AND NOT EVYR_EXPECTED_RPATH IN_LIST rpath)
    message(FATAL_ERROR "${tool}: run path '${rpath}' lacks the Qt folder ${EVYR_EXPECTED_RPATH}")
endif()
message("run path of ${EVYR_TOOL}: '${rpath}' (Qt folder to hold: '${EVYR_EXPECTED_RPATH}')")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
                        --unset=DYLD_LIBRARY_PATH --unset=DYLD_FRAMEWORK_PATH
                        "${tool}" --help
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0 OR NOT out MATCHES "Usage: ")
    message(FATAL_ERROR "${tool} --help failed (${result}):\n${out}${err}")
endif()

# The tools open no link, so they load no Qt Gui (nor anything that brings it).
if(APPLE)
    execute_process(COMMAND otool -L "${tool}" OUTPUT_VARIABLE libraries)
else()
    execute_process(COMMAND ldd "${tool}" OUTPUT_VARIABLE libraries)
endif()
if(libraries MATCHES "Qt[56]?Gui")
    message(FATAL_ERROR "${tool} loads Qt Gui:\n${libraries}")
endif()

# The manual pages, where they were made: installed, with their sections, and holding every
# option --help names (they are made from it).
get_filename_component(bindir "${EVYR_TOOL}" DIRECTORY)
string(REPLACE "," ";" pages "${EVYR_MAN_PAGES}")
foreach(page IN LISTS pages)
    set(file "${EVYR_PREFIX}/${page}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "the manual page ${page} is not installed")
    endif()
    file(READ "${file}" text)
    foreach(section "NAME" "SYNOPSIS" "DESCRIPTION" "OPTIONS" "\"EXIT STATUS\"" "EXAMPLES")
        if(NOT text MATCHES "\n\\.SH ${section}\n")
            message(FATAL_ERROR "${page} has no ${section} section")
        endif()
    endforeach()
    get_filename_component(name "${page}" NAME_WE)
    execute_process(COMMAND "${EVYR_PREFIX}/${bindir}/${name}" --help
                    OUTPUT_VARIABLE help RESULT_VARIABLE result)
    string(REGEX MATCHALL "\n  (-[a-z], )?--[a-z-]+" options "${help}")
    list(LENGTH options count)
    if(NOT result EQUAL 0 OR count LESS 5)
        message(FATAL_ERROR "${name} --help failed (${result}) or names no options")
    endif()
    foreach(option IN LISTS options)
        string(REGEX REPLACE ".*--" "" option "${option}")
        string(REPLACE "-" "\\\\-" escaped "${option}")
        if(NOT text MATCHES "\\\\fB\\\\-\\\\-${escaped}\\\\fR")
            message(FATAL_ERROR "${page} lacks the option --${option} of ${name} --help")
        endif()
    endforeach()
    message("${page}: the sections, and the ${count} options of ${name} --help")
endforeach()
