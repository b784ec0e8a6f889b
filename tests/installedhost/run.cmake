# Installs the build tree into a fresh prefix, builds the host against it and runs the host.
# cmake -DEVYR_BUILD=... -DEVYR_PREFIX=... -DEVYR_HOST_SOURCE=... -DEVYR_HOST_BUILD=...
#       -DEVYR_HOST_RUN=<executable, relative to the host build> -DEVYR_TEST_COMMON=...
#       -DEVYR_BUILD_TYPE=... -P run.cmake
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}")
    endif()
endfunction()

file(REMOVE_RECURSE "${EVYR_PREFIX}" "${EVYR_HOST_BUILD}")
run("${CMAKE_COMMAND}" --install "${EVYR_BUILD}" --prefix "${EVYR_PREFIX}")
run("${CMAKE_COMMAND}" -S "${EVYR_HOST_SOURCE}" -B "${EVYR_HOST_BUILD}"
    "-DCMAKE_PREFIX_PATH=${EVYR_PREFIX};${EVYR_QT_PREFIX}" "-DCMAKE_BUILD_TYPE=${EVYR_BUILD_TYPE}"
    "-DEVYR_TEST_COMMON=${EVYR_TEST_COMMON}")
run("${CMAKE_COMMAND}" --build "${EVYR_HOST_BUILD}")
run("${EVYR_HOST_BUILD}/${EVYR_HOST_RUN}")
