# Installs the build tree into a fresh prefix and configures the mixed-Qt host project against
# it, finding the other Qt before and after the package. Passes when both configure runs fail,
# the first with the package's message about the two Qt versions.
# cmake -DEVYR_BUILD=... -DEVYR_PREFIX=... -DEVYR_HOST_SOURCE=... -DEVYR_HOST_BUILD=...
#       -DEVYR_BUILT_QT=Qt5|Qt6 -DEVYR_OTHER_QT=Qt6|Qt5 -DEVYR_OTHER_QT_PREFIX=...
#       [-DEVYR_HOST_GENERATOR=...] [-DEVYR_BUILD_TYPE=...] -P run.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../common/install.cmake")
evyr_install_fresh("${EVYR_BUILD}" "${EVYR_PREFIX}")
set(generator)
if(EVYR_HOST_GENERATOR)
    set(generator -G "${EVYR_HOST_GENERATOR}")
endif()

foreach(order qt-first package-first)
    file(REMOVE_RECURSE "${EVYR_HOST_BUILD}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${EVYR_HOST_SOURCE}" -B "${EVYR_HOST_BUILD}"
                            ${generator} "-DCMAKE_PREFIX_PATH=${EVYR_PREFIX};${EVYR_OTHER_QT_PREFIX}"
                            "-DEVYR_OTHER_QT=${EVYR_OTHER_QT}" "-DEVYR_ORDER=${order}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \t\n]+" " " said "${out} ${err}")
    if(said MATCHES "EVYR-SKIP")
        message("EVYR-SKIP: ${EVYR_OTHER_QT} is not installed here")
        return()
    endif()
    if(result EQUAL 0)
        message(FATAL_ERROR "${order}: a project using ${EVYR_OTHER_QT} configured against the "
                            "${EVYR_BUILT_QT} package without an error")
    endif()
    set(message "was built with ${EVYR_BUILT_QT}, but this project uses ${EVYR_OTHER_QT} too")
    if(said MATCHES "${message}")
        message("${order}: refused with the package's message")
    elseif(order STREQUAL "qt-first")
        message(FATAL_ERROR "${order}: configure failed without the package's message:\n${out}${err}")
    else()
        # Qt 6 found after Qt 5 stops on its own (its versionless targets clash with Qt 5's)
        # before the package's end-of-directory check runs; refused all the same.
        message("${order}: refused by ${EVYR_OTHER_QT} itself")
    endif()
endforeach()
