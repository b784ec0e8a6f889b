# The oldest macOS the module runs on. A module cannot run where the Qt it links cannot, and
# Qt builds differ: Homebrew's bottles are built for the macOS of the bottle (14 or later today),
# an official Qt 5.15 binary build for 10.13. Unless CMAKE_OSX_DEPLOYMENT_TARGET was given,
# it becomes the Qt's own minimum, and never less than 10.15; a given one below the Qt's
# minimum is warned about.

# The minimum macOS of a Mach-O binary (LC_BUILD_VERSION's minos, or LC_VERSION_MIN_MACOSX's
# version), or "" where it cannot be read.
function(evyr_macos_minimum binary out)
    set(${out} "" PARENT_SCOPE)
    find_program(EVYR_OTOOL otool)
    if(NOT EVYR_OTOOL OR NOT EXISTS "${binary}")
        return()
    endif()
    execute_process(COMMAND "${EVYR_OTOOL}" -l "${binary}" OUTPUT_VARIABLE load ERROR_QUIET)
    if(load MATCHES "LC_BUILD_VERSION[^\n]*\n[^\n]*\n[^\n]*platform 1\n[ ]*minos ([0-9.]+)")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    elseif(load MATCHES "LC_VERSION_MIN_MACOSX[^\n]*\n[^\n]*\n[ ]*version ([0-9.]+)")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    endif()
endfunction()

get_target_property(_evyr_qtcore ${EVYR_QT}::Core LOCATION)
evyr_macos_minimum("${_evyr_qtcore}" EVYR_QT_MACOS_MINIMUM)
set(_evyr_floor 10.15)

if(EVYR_DEPLOYMENT_TARGET_FROM_QT)
    set(_evyr_target ${_evyr_floor})
    if(EVYR_QT_MACOS_MINIMUM AND EVYR_QT_MACOS_MINIMUM VERSION_GREATER _evyr_target)
        set(_evyr_target ${EVYR_QT_MACOS_MINIMUM})
    endif()
    # A plain variable: it sets the targets' -mmacosx-version-min, and the next configure
    # works it out again from the Qt found then.
    set(CMAKE_OSX_DEPLOYMENT_TARGET ${_evyr_target})
elseif(EVYR_QT_MACOS_MINIMUM AND CMAKE_OSX_DEPLOYMENT_TARGET VERSION_LESS EVYR_QT_MACOS_MINIMUM)
    message(WARNING "CMAKE_OSX_DEPLOYMENT_TARGET is ${CMAKE_OSX_DEPLOYMENT_TARGET}, but ${EVYR_QT} "
                    "(${_evyr_qtcore}) needs macOS ${EVYR_QT_MACOS_MINIMUM}: the module cannot run "
                    "below ${EVYR_QT_MACOS_MINIMUM}. Use a Qt built for older macOS (an official "
                    "Qt 5.15 binary build gives 10.15).")
endif()
if(NOT EVYR_QT_MACOS_MINIMUM)
    set(EVYR_QT_MACOS_MINIMUM "an unknown minimum")
endif()
message(STATUS "EVyrPlugin: runs on macOS ${CMAKE_OSX_DEPLOYMENT_TARGET} or later "
               "(${EVYR_QT} needs ${EVYR_QT_MACOS_MINIMUM})")
