# evyr_install_fresh(BUILD PREFIX): installs the build tree BUILD into an emptied PREFIX, for
# the tests that use the installed package as a host would.
function(evyr_install_fresh build prefix)
    file(REMOVE_RECURSE "${prefix}")
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}"
                    OUTPUT_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "installing ${build} into ${prefix} failed (${result})")
    endif()
endfunction()
