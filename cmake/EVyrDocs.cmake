# The API reference of the installed headers (Doxygen, target docs) and the tools' manual
# pages (help2man, made from each tool's --help at build time, so they say what the tool
# does). EVYR_BUILD_DOCS: AUTO builds what the machine has the programs for, ON requires
# them, OFF builds neither.
set(EVYR_BUILD_DOCS AUTO CACHE STRING
    "Build the API reference (doxygen) and the manual pages (help2man): AUTO, ON or OFF")
set_property(CACHE EVYR_BUILD_DOCS PROPERTY STRINGS AUTO ON OFF)

set(EVYR_HELP2MAN "")
if(NOT EVYR_BUILD_DOCS STREQUAL "OFF")
    if(EVYR_BUILD_DOCS STREQUAL "ON")
        set(_evyr_required REQUIRED)
    endif()
    find_package(Doxygen ${_evyr_required})
    find_program(EVYR_HELP2MAN_PROGRAM help2man)
    if(EVYR_HELP2MAN_PROGRAM)
        set(EVYR_HELP2MAN "${EVYR_HELP2MAN_PROGRAM}")
    elseif(_evyr_required)
        message(FATAL_ERROR "EVYR_BUILD_DOCS=ON needs help2man (apt-get install help2man; "
                            "brew install help2man), or set EVYR_BUILD_DOCS=AUTO")
    endif()
    if(NOT DOXYGEN_FOUND OR NOT EVYR_HELP2MAN)
        message(STATUS "EVyrPlugin: no API reference without doxygen, no manual pages without "
                       "help2man (install them, or set EVYR_BUILD_DOCS=OFF to leave them out)")
    endif()
endif()

# _evyr_qt_tag_files(VAR): "tags=address" for Qt Core's and Qt Gui's classes, from the
# documentation folder of the Qt the module builds with (EVYR_QT_DOCS overrides it): Qt's own
# tag files where it has them (<docs>/qtcore/qtcore.tags, as the official Qt's documentation
# does), else tag files made from qdoc's indexes (<docs>/qtcore/qtcore.index, as Debian's
# qtbase5-doc-html installs them) by evyr-qdoc-tags. Without either, the reference names Qt's
# classes without links. Sets _evyr_made_tags to the tag files the docs target must make.
function(_evyr_qt_tag_files var)
    if(NOT EVYR_QT_DOCS)
        if(EVYR_QT_MAJOR_VERSION_USED EQUAL 6 AND DEFINED QT6_INSTALL_DOCS)
            set(docs "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_DOCS}")
        elseif(TARGET Qt5::qmake)
            get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
            execute_process(COMMAND "${qmake}" -query QT_INSTALL_DOCS
                            OUTPUT_VARIABLE docs OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
        set(EVYR_QT_DOCS "${docs}" CACHE PATH "Qt's documentation folder, for its tag files")
    endif()
    set(address "https://doc.qt.io/qt-${EVYR_QT_MAJOR_VERSION_USED}/")
    set(tags)
    set(made)
    foreach(module qtcore qtgui)
        set(index "${EVYR_QT_DOCS}/${module}/${module}.index")
        if(EXISTS "${EVYR_QT_DOCS}/${module}/${module}.tags")
            list(APPEND tags "${EVYR_QT_DOCS}/${module}/${module}.tags=${address}")
        elseif(EXISTS "${index}")
            if(NOT TARGET evyr-qdoc-tags)
                add_executable(evyr-qdoc-tags EXCLUDE_FROM_ALL
                               "${PROJECT_SOURCE_DIR}/cmake/evyrqdoctags.cpp")
                target_link_libraries(evyr-qdoc-tags PRIVATE ${EVYR_QT}::Core)
            endif()
            set(made_tags "${PROJECT_BINARY_DIR}/docs/qt/${module}.tags")
            add_custom_command(OUTPUT "${made_tags}"
                COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/docs/qt"
                COMMAND evyr-qdoc-tags "${index}" "${made_tags}"
                DEPENDS evyr-qdoc-tags "${index}"
                COMMENT "Qt's tag file ${module}.tags from its documentation index"
                VERBATIM)
            list(APPEND tags "${made_tags}=${address}")
            list(APPEND made "${made_tags}")
        endif()
    endforeach()
    if(tags)
        message(STATUS "EVyrPlugin: the API reference links Qt's classes (${EVYR_QT_DOCS})")
    else()
        message(STATUS "EVyrPlugin: no Qt tag files or indexes in '${EVYR_QT_DOCS}': Qt's "
                       "classes are not links in the API reference")
    endif()
    set(${var} "${tags}" PARENT_SCOPE)
    set(_evyr_made_tags "${made}" PARENT_SCOPE)
endfunction()

# evyr_add_api_reference(HEADER ...): the docs target, HTML into docs/html of the build tree.
# A warning fails it, an undocumented member included.
function(evyr_add_api_reference)
    if(NOT DOXYGEN_FOUND)
        return()
    endif()
    set(DOXYGEN_PROJECT_NAME "EVyrPlugin")
    set(DOXYGEN_PROJECT_NUMBER "${PROJECT_VERSION}")
    set(DOXYGEN_PROJECT_BRIEF "Agent data and web addresses for macOS Qt applications")
    set(DOXYGEN_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/docs")
    set(DOXYGEN_USE_MDFILE_AS_MAINPAGE "${PROJECT_SOURCE_DIR}/docs/hosts.md")
    set(DOXYGEN_STRIP_FROM_PATH "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
    set(DOXYGEN_FULL_PATH_NAMES NO)
    set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
    set(DOXYGEN_QT_AUTOBRIEF YES)
    set(DOXYGEN_EXTRACT_ALL NO)
    set(DOXYGEN_EXTRACT_PRIVATE NO)
    set(DOXYGEN_HIDE_UNDOC_CLASSES NO)
    set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
    set(DOXYGEN_WARN_IF_DOC_ERROR YES)
    set(DOXYGEN_WARN_IF_INCOMPLETE_DOC YES)
    set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
    set(DOXYGEN_QUIET YES)
    set(DOXYGEN_GENERATE_HTML YES)
    set(DOXYGEN_GENERATE_LATEX NO)
    set(DOXYGEN_GENERATE_TREEVIEW YES)
    set(DOXYGEN_SOURCE_BROWSER NO)
    set(DOXYGEN_ENABLE_PREPROCESSING YES)
    set(DOXYGEN_MACRO_EXPANSION YES)
    set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
    # Qt's and the export header's macros, which the headers use and do not document.
    set(DOXYGEN_PREDEFINED "EVYRPLUGIN_EXPORT=" "Q_OBJECT=" "Q_ENUM(x)="
                           "Q_DISABLE_COPY(x)=" "Q_DECLARE_INTERFACE(x,y)=")
    set(DOXYGEN_EXCLUDE_SYMBOLS "EVYRPLUGIN_*")
    # Qt's classes as links into Qt's online reference, where Qt's tag files are installed.
    _evyr_qt_tag_files(_evyr_tags)
    if(_evyr_tags)
        set(DOXYGEN_TAGFILES ${_evyr_tags})
    endif()
    # The guides in docs/ and the changelog are pages of the reference, the host guide its
    # main page.
    file(GLOB _evyr_guides "${PROJECT_SOURCE_DIR}/docs/*.md")
    list(APPEND _evyr_guides "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
    doxygen_add_docs(docs ${ARGN} ${_evyr_guides}
                     WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
                     COMMENT "The API reference, into ${PROJECT_BINARY_DIR}/docs/html")
    if(_evyr_made_tags)
        add_custom_target(evyr-qt-tags DEPENDS ${_evyr_made_tags})
        add_dependencies(docs evyr-qt-tags)
    endif()
endfunction()

# evyr_add_man_page(TOOL SUMMARY): TOOL.1 from TOOL --help and --version, built with the tool
# and installed to share/man/man1. SUMMARY is the line of the page's NAME section.
function(evyr_add_man_page tool summary)
    if(NOT EVYR_HELP2MAN)
        return()
    endif()
    set(page "${PROJECT_BINARY_DIR}/man/man1/${tool}.1")
    add_custom_command(OUTPUT "${page}"
        COMMAND "${CMAKE_COMMAND}" "-DHELP2MAN=${EVYR_HELP2MAN}" "-DTOOL=$<TARGET_FILE:${tool}>"
                "-DSUMMARY=${summary}" "-DPAGE=${page}"
                -P "${PROJECT_SOURCE_DIR}/cmake/EVyrManPage.cmake"
        DEPENDS ${tool} "${PROJECT_SOURCE_DIR}/cmake/EVyrManPage.cmake"
        COMMENT "The manual page ${tool}.1"
        VERBATIM)
    add_custom_target(${tool}-man ALL DEPENDS "${page}")
    install(FILES "${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endfunction()
