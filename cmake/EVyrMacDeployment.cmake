# The oldest macOS the module runs on. A module cannot run where the Qt it links cannot, and
# Qt builds differ: Homebrew's bottles are built for the macOS of the bottle (14 or later today),
# an official Qt 5.15 binary build for 10.13. Unless a deployment target was given (the
# CMAKE_OSX_DEPLOYMENT_TARGET variable, or MACOSX_DEPLOYMENT_TARGET in the environment of the
# first configure), it becomes the Qt's own minimum, and never less than 10.15; a given one
# below the Qt's minimum is warned about.

# The minimum macOS of a Mach-O binary, or "" where it cannot be read: the highest macOS
# minimum of its slices (LC_BUILD_VERSION's minos for platform 1, or LC_VERSION_MIN_MACOSX's
# version). The fields of a load command come in any order: otool-classic prints minos before
# sdk, llvm's otool after it, so the whole load command is read, line by line.
function(evyr_macos_minimum binary out)
    set(${out} "" PARENT_SCOPE)
    find_program(EVYR_OTOOL otool)
    if(NOT EVYR_OTOOL OR NOT EXISTS "${binary}")
        return()
    endif()
    execute_process(COMMAND "${EVYR_OTOOL}" -arch all -l "${binary}"
                    OUTPUT_VARIABLE load ERROR_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        execute_process(COMMAND "${EVYR_OTOOL}" -l "${binary}" OUTPUT_VARIABLE load ERROR_QUIET)
    endif()
    string(REPLACE ";" "," load "${load}")
    string(REPLACE "\n" ";" lines "${load}")
    set(kind "")
    set(platform "")
    set(version "")
    set(minimum "")
    # A sentinel line closes the last load command.
    foreach(line IN LISTS lines ITEMS "Load command end")
        if(line MATCHES "^Load command" OR line MATCHES "^[^ ]" OR line MATCHES "^ *cmd ")
            # The end of a load command: keep what it said.
            if(version AND (kind STREQUAL "LC_VERSION_MIN_MACOSX"
                            OR (kind STREQUAL "LC_BUILD_VERSION"
                                AND (platform STREQUAL "1" OR platform STREQUAL "MACOS"))))
                if(NOT minimum OR version VERSION_GREATER minimum)
                    set(minimum "${version}")
                endif()
            endif()
            set(kind "")
            set(platform "")
            set(version "")
        endif()
        if(line MATCHES "^ *cmd (LC_BUILD_VERSION|LC_VERSION_MIN_MACOSX)$")
            set(kind "${CMAKE_MATCH_1}")
        elseif(kind AND line MATCHES "^ *platform ([A-Za-z0-9_]+)")
            set(platform "${CMAKE_MATCH_1}")
        elseif(kind STREQUAL "LC_BUILD_VERSION" AND line MATCHES "^ *minos ([0-9.]+)")
            set(version "${CMAKE_MATCH_1}")
        elseif(kind STREQUAL "LC_VERSION_MIN_MACOSX" AND line MATCHES "^ *version ([0-9.]+)")
            set(version "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} "${minimum}" PARENT_SCOPE)
endfunction()

get_target_property(_evyr_qtcore ${EVYR_QT}::Core LOCATION)
evyr_macos_minimum("${_evyr_qtcore}" EVYR_QT_MACOS_MINIMUM)
set(_evyr_floor 10.15)
if(NOT EVYR_QT_MACOS_MINIMUM)
    message(WARNING "The minimum macOS of ${EVYR_QT} (${_evyr_qtcore}) could not be read with "
                    "otool -l; the deployment target cannot follow it. Check that the Xcode "
                    "command line tools are installed (xcode-select --install), or give "
                    "-DCMAKE_OSX_DEPLOYMENT_TARGET=<the Qt's minimum macOS>.")
endif()

if(EVYR_DEPLOYMENT_TARGET_FROM_QT)
    set(_evyr_target ${_evyr_floor})
    if(EVYR_QT_MACOS_MINIMUM AND EVYR_QT_MACOS_MINIMUM VERSION_GREATER _evyr_target)
        set(_evyr_target ${EVYR_QT_MACOS_MINIMUM})
    endif()
    # A plain variable: it sets the targets' -mmacosx-version-min, and the next configure
    # works it out again from the Qt found then.
    set(CMAKE_OSX_DEPLOYMENT_TARGET ${_evyr_target})
elseif(EVYR_QT_MACOS_MINIMUM AND CMAKE_OSX_DEPLOYMENT_TARGET VERSION_LESS EVYR_QT_MACOS_MINIMUM)
    message(WARNING "The deployment target is ${CMAKE_OSX_DEPLOYMENT_TARGET}, but ${EVYR_QT} "
                    "(${_evyr_qtcore}) needs macOS ${EVYR_QT_MACOS_MINIMUM}: the module cannot run "
                    "below ${EVYR_QT_MACOS_MINIMUM}. Use a Qt built for older macOS (an official "
                    "Qt 5.15 binary build gives 10.15).")
endif()
if(NOT EVYR_QT_MACOS_MINIMUM)
    set(EVYR_QT_MACOS_MINIMUM "an unknown minimum")
endif()
message(STATUS "EVyrPlugin: runs on macOS ${CMAKE_OSX_DEPLOYMENT_TARGET} or later "
               "(${EVYR_QT} needs ${EVYR_QT_MACOS_MINIMUM})")
