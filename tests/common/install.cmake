# evyr_install_fresh(BUILD PREFIX): installs the build tree BUILD into an emptied PREFIX, for
# the tests that use the installed package as a host would. EVYR_BUILD_TYPE, where set, names
# the configuration to install (a multi-configuration generator such as Xcode needs it).
function(evyr_install_fresh build prefix)
    file(REMOVE_RECURSE "${prefix}")
    set(config)
    if(EVYR_BUILD_TYPE)
        set(config --config "${EVYR_BUILD_TYPE}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}" ${config}
                    OUTPUT_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "installing ${build} into ${prefix} failed (${result})")
    endif()
endfunction()

# evyr_run(COMMAND...): runs the command; its failure fails the script, naming it.
function(evyr_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed (${result}): ${ARGN}")
    endif()
endfunction()
