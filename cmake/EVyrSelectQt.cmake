# Chooses the Qt the whole tree builds with: Qt 5.15 (the contract build) or Qt 6.4 and later.
#
# EVYR_QT_MAJOR_VERSION (cache): 5 or 6. Left empty, Qt 5.15 is taken where it is found and Qt 6
# otherwise. Sets EVYR_QT (the package prefix, "Qt5" or "Qt6", for targets such as
# ${EVYR_QT}::Core), EVYR_QT_VERSION, EVYR_QT_MINIMUM_VERSION and EVYR_QT_PREFIX (the Qt installation prefix).

set(EVYR_QT_MAJOR_VERSION "" CACHE STRING
    "Qt major version to build with: 5 (Qt 5.15) or 6 (Qt 6.4 or later); empty: 5 if found, else 6")
set_property(CACHE EVYR_QT_MAJOR_VERSION PROPERTY STRINGS "" 5 6)

set(_evyr_qt5_minimum 5.15)
set(_evyr_qt6_minimum 6.4)
set(_evyr_qt_components Core Gui)

# Homebrew's Qt formulae are keg-only (qt@5) or may be: look in their prefixes after the
# places CMake searches anyway, so that a plain configure finds them. Qt 6 is the qtbase
# formula (the umbrella formula qt also pulls in QtWebEngine and 37 other modules). The
# prefixes: HOMEBREW_PREFIX where it is set, then Apple Silicon's and Intel's defaults.
set(_evyr_qt5_hints)
set(_evyr_qt6_hints)
set(EVYR_HOMEBREW_PREFIXES)
if(APPLE)
    foreach(_evyr_brew "$ENV{HOMEBREW_PREFIX}" /opt/homebrew /usr/local)
        if(_evyr_brew AND NOT _evyr_brew IN_LIST EVYR_HOMEBREW_PREFIXES)
            list(APPEND EVYR_HOMEBREW_PREFIXES "${_evyr_brew}")
            list(APPEND _evyr_qt5_hints "${_evyr_brew}/opt/qt@5")
            list(APPEND _evyr_qt6_hints "${_evyr_brew}/opt/qtbase" "${_evyr_brew}/opt/qt")
        endif()
    endforeach()
endif()

function(_evyr_qt_install_hint major out)
    if(major EQUAL 5)
        set(hint "Debian/Ubuntu: apt-get install qtbase5-dev qttools5-dev-tools; macOS: brew install qt@5")
    else()
        set(hint "Debian/Ubuntu: apt-get install qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-tools-dev-tools; macOS: brew install qtbase qttools")
    endif()
    set(${out} "${hint}; or point CMAKE_PREFIX_PATH at a Qt installation prefix" PARENT_SCOPE)
endfunction()

if(EVYR_QT_MAJOR_VERSION STREQUAL "")
    find_package(Qt5 ${_evyr_qt5_minimum} QUIET COMPONENTS ${_evyr_qt_components}
                 HINTS ${_evyr_qt5_hints})
    if(Qt5_FOUND)
        set(_evyr_qt_major 5)
    else()
        find_package(Qt6 ${_evyr_qt6_minimum} QUIET COMPONENTS ${_evyr_qt_components}
                     HINTS ${_evyr_qt6_hints})
        if(Qt6_FOUND)
            set(_evyr_qt_major 6)
        else()
            _evyr_qt_install_hint(5 _evyr_hint5)
            _evyr_qt_install_hint(6 _evyr_hint6)
            message(FATAL_ERROR
                "Neither Qt ${_evyr_qt5_minimum} nor Qt ${_evyr_qt6_minimum} or later was found.\n"
                "Qt 5: ${_evyr_hint5}\nQt 6: ${_evyr_hint6}")
        endif()
    endif()
elseif(EVYR_QT_MAJOR_VERSION STREQUAL "5" OR EVYR_QT_MAJOR_VERSION STREQUAL "6")
    set(_evyr_qt_major ${EVYR_QT_MAJOR_VERSION})
    find_package(Qt${_evyr_qt_major} ${_evyr_qt${_evyr_qt_major}_minimum} QUIET
                 COMPONENTS ${_evyr_qt_components} HINTS ${_evyr_qt${_evyr_qt_major}_hints})
    if(NOT Qt${_evyr_qt_major}_FOUND)
        _evyr_qt_install_hint(${_evyr_qt_major} _evyr_hint)
        message(FATAL_ERROR
            "EVYR_QT_MAJOR_VERSION is ${_evyr_qt_major}, but Qt ${_evyr_qt${_evyr_qt_major}_minimum}"
            " or later (Core, Gui) was not found.\nInstall it: ${_evyr_hint}")
    endif()
else()
    message(FATAL_ERROR "EVYR_QT_MAJOR_VERSION must be 5, 6 or empty, not '${EVYR_QT_MAJOR_VERSION}'")
endif()

# One build folder holds one Qt: targets, moc output and the installed package all follow it.
if(DEFINED CACHE{EVYR_QT_MAJOR_VERSION_USED}
   AND NOT EVYR_QT_MAJOR_VERSION_USED EQUAL _evyr_qt_major)
    message(FATAL_ERROR
        "This build folder was configured with Qt ${EVYR_QT_MAJOR_VERSION_USED}; "
        "configure Qt ${_evyr_qt_major} in a fresh build folder.")
endif()
set(EVYR_QT_MAJOR_VERSION_USED ${_evyr_qt_major} CACHE INTERNAL "The Qt major version of this build")

set(EVYR_QT Qt${_evyr_qt_major})
set(EVYR_QT_VERSION "${${EVYR_QT}_VERSION}")
set(EVYR_QT_MINIMUM_VERSION ${_evyr_qt${_evyr_qt_major}_minimum})
# The installation prefix: where <prefix>/lib/cmake/QtN, or lib/<arch>/cmake/QtN, lives.
if(DEFINED QT6_INSTALL_PREFIX AND _evyr_qt_major EQUAL 6)
    set(EVYR_QT_PREFIX "${QT6_INSTALL_PREFIX}")
else()
    get_filename_component(EVYR_QT_PREFIX "${${EVYR_QT}_DIR}" ABSOLUTE)
    string(REGEX REPLACE "/lib(64)?(/[^/]+)?/cmake/${EVYR_QT}$" "" EVYR_QT_PREFIX "${EVYR_QT_PREFIX}")
endif()
message(STATUS "EVyrPlugin: Qt ${EVYR_QT_VERSION} (Qt ${_evyr_qt_major}) from ${EVYR_QT_PREFIX}")
