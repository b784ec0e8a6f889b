# Installs the build tree into a fresh prefix, writes the C++ blocks of the pages as a host's
# sources, builds that host against the prefix and runs it (see extract.cpp for the pages'
# conventions).
# cmake -DEVYR_BUILD=... -DEVYR_PREFIX=... -DEVYR_EXTRACT=<evyr-doc-snippets> -DEVYR_PAGES=a,b,...
#       -DEVYR_HOST_BUILD=... -DEVYR_QT_PREFIX=... [-DEVYR_HOST_GENERATOR=...]
#       [-DEVYR_BUILD_TYPE=...] -P run.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../common/install.cmake")
file(REMOVE_RECURSE "${EVYR_HOST_BUILD}")
evyr_install_fresh("${EVYR_BUILD}" "${EVYR_PREFIX}")
string(REPLACE "," ";" pages "${EVYR_PAGES}")
evyr_run("${EVYR_EXTRACT}" "${EVYR_HOST_BUILD}/snippets" ${pages})
set(generator)
if(EVYR_HOST_GENERATOR)
    set(generator -G "${EVYR_HOST_GENERATOR}")
endif()
evyr_run("${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/host" -B "${EVYR_HOST_BUILD}/host"
    ${generator} "-DCMAKE_PREFIX_PATH=${EVYR_PREFIX};${EVYR_QT_PREFIX}"
    "-DCMAKE_BUILD_TYPE=${EVYR_BUILD_TYPE}" "-DEVYR_SNIPPETS=${EVYR_HOST_BUILD}/snippets")
# Every block that does not compile is said, not only the first.
set(keep_going)
if(EVYR_HOST_GENERATOR MATCHES "Makefiles")
    set(keep_going -- -k)
elseif(EVYR_HOST_GENERATOR MATCHES "Ninja")
    set(keep_going -- -k 0)
endif()
evyr_run("${CMAKE_COMMAND}" --build "${EVYR_HOST_BUILD}/host" --config "${EVYR_BUILD_TYPE}"
    ${keep_going})
evyr_run("${EVYR_HOST_BUILD}/host/Snippets.app/Contents/MacOS/evyr-doc-snippets-run")
