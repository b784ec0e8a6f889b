# Installs the build tree into a fresh prefix, builds the host against it and runs the host.
# cmake -DEVYR_BUILD=... -DEVYR_PREFIX=... -DEVYR_HOST_SOURCE=... -DEVYR_HOST_BUILD=...
#       -DEVYR_HOST_RUN=<executable, relative to the host build> -DEVYR_TEST_COMMON=...
#       -DEVYR_BUILD_TYPE=... [-DEVYR_HOST_ARGUMENTS=a,b,...] [-DEVYR_HOST_EXPECTED=file]
#       [-DEVYR_HOST_ISOLATED=ON -DEVYR_HOST_CXX=... -DEVYR_HOST_MAKE=...]
#       [-DEVYR_HOST_GENERATOR=<the outer build's generator>] -P run.cmake
# With arguments, the host runs once for each; with an expected file, the output of all runs
# must equal it.
include("${CMAKE_CURRENT_LIST_DIR}/../common/install.cmake")
file(REMOVE_RECURSE "${EVYR_HOST_BUILD}")
evyr_install_fresh("${EVYR_BUILD}" "${EVYR_PREFIX}")
# With EVYR_HOST_ISOLATED, CMake looks nowhere but in the EVyrPlugin prefix: the host then finds
# its Qt only through the hint the installed package carries, as it must for a keg-only Qt.
if(EVYR_HOST_ISOLATED)
    # The compiler and the build tool are named, since PATH is not searched.
    set(search "-DCMAKE_PREFIX_PATH=${EVYR_PREFIX}" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF
               -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
               "-DCMAKE_CXX_COMPILER=${EVYR_HOST_CXX}" "-DCMAKE_MAKE_PROGRAM=${EVYR_HOST_MAKE}")
else()
    set(search "-DCMAKE_PREFIX_PATH=${EVYR_PREFIX};${EVYR_QT_PREFIX}")
endif()
# The outer build's generator, so that the make program named above is the one it generates for.
set(generator)
if(EVYR_HOST_GENERATOR)
    set(generator -G "${EVYR_HOST_GENERATOR}")
endif()
evyr_run("${CMAKE_COMMAND}" -S "${EVYR_HOST_SOURCE}" -B "${EVYR_HOST_BUILD}" ${generator}
    ${search}
    "-DCMAKE_BUILD_TYPE=${EVYR_BUILD_TYPE}" "-DEVYR_TEST_COMMON=${EVYR_TEST_COMMON}")
evyr_run("${CMAKE_COMMAND}" --build "${EVYR_HOST_BUILD}" --config "${EVYR_BUILD_TYPE}")

set(host "${EVYR_HOST_BUILD}/${EVYR_HOST_RUN}")
if(NOT EVYR_HOST_ARGUMENTS)
    evyr_run("${host}")
    return()
endif()
string(REPLACE "," ";" arguments "${EVYR_HOST_ARGUMENTS}")
set(output "")
foreach(argument IN LISTS arguments)
    execute_process(COMMAND "${host}" "${argument}" RESULT_VARIABLE result
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0 OR NOT err STREQUAL "")
        message(FATAL_ERROR "${host} ${argument} failed (${result}):\n${out}${err}")
    endif()
    string(APPEND output "$ ${EVYR_HOST_RUN} ${argument}\n${out}")
endforeach()
message("${output}")
if(EVYR_HOST_EXPECTED)
    file(READ "${EVYR_HOST_EXPECTED}" expected)
    if(NOT output STREQUAL expected)
        file(WRITE "${EVYR_HOST_BUILD}/output.txt" "${output}")
        message(FATAL_ERROR "the output differs from ${EVYR_HOST_EXPECTED}; "
                            "see ${EVYR_HOST_BUILD}/output.txt")
    endif()
endif()
