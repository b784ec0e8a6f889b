# evyr_arch_launcher(OUT ARCHITECTURES HOST): the words that start a program of the Qt the module
# is built with so that it can load the module. A universal program (the official Qt's
# qtplugininfo) runs as the machine's own architecture, and Qt's reader of a module refuses one
# of another architecture: where ARCHITECTURES (CMAKE_OSX_ARCHITECTURES) lack HOST (the
# machine's, CMAKE_HOST_SYSTEM_PROCESSOR), the program is started through "arch -<the first
# of them>" (x86_64 under Rosetta on Apple Silicon). OUT is empty otherwise, and for a build
# that names no architectures. macOS only: elsewhere there is no arch.
function(evyr_arch_launcher out architectures host)
    set(launcher "")
    if(architectures AND host AND NOT host IN_LIST architectures)
        list(GET architectures 0 first)
        set(launcher arch "-${first}")
    endif()
    set(${out} "${launcher}" PARENT_SCOPE)
endfunction()
