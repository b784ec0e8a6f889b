cmake_minimum_required(VERSION 3.16)
# evyr_arch_launcher's choice, for the builds the workflow makes: the qtplugininfo test of an
# x86_64 module on Apple Silicon (the Rosetta rows) runs through arch -x86_64; a universal
# module, a module of the machine's own architecture and a build that names none run the
# program as it is.
# Usage: cmake -DEVYR_SOURCE=<project root> -P tst_arch_launcher.cmake
include("${EVYR_SOURCE}/cmake/EVyrArchLauncher.cmake")
set(failed 0)
function(expect architectures host expected)
    evyr_arch_launcher(launcher "${architectures}" "${host}")
    if(launcher STREQUAL expected)
        message("PASS: [${architectures}] on ${host}: '${launcher}'")
    else()
        message("FAIL: [${architectures}] on ${host}: '${launcher}', expected '${expected}'")
        set(failed 1 PARENT_SCOPE)
    endif()
endfunction()
expect("x86_64" arm64 "arch;-x86_64")
expect("arm64;x86_64" arm64 "")
expect("x86_64;arm64" x86_64 "")
expect("x86_64" x86_64 "")
expect("arm64" arm64 "")
expect("" arm64 "")
if(failed)
    message(FATAL_ERROR "evyr_arch_launcher chose wrongly")
endif()
