# Makes a tool's manual page with help2man from its --help and --version. Its "Exit status:"
# and "See also:" paragraphs become the EXIT STATUS and SEE ALSO sections (help2man makes
# FILES and EXAMPLES of "Files:" and "Examples:" itself); a page without all four fails.
# cmake -DHELP2MAN=... -DTOOL=path/to/tool -DSUMMARY=... -DPAGE=out.1 -P EVyrManPage.cmake
cmake_policy(VERSION 3.16)
get_filename_component(folder "${PAGE}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
# The tools print dates in English only; the page's date is that of SOURCE_DATE_EPOCH when set.
execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C
                        "${HELP2MAN}" --no-info --no-discard-stderr --section=1
                        "--name=${SUMMARY}" "${TOOL}"
                RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man ${TOOL} failed (${result}): ${error}")
endif()
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
string(REPLACE ".SS \"See also:\"" ".SH \"SEE ALSO\"" page "${page}")
if(NOT page MATCHES "\n\\.SH \"EXIT STATUS\"\n" OR NOT page MATCHES "\n\\.SH EXAMPLES\n"
   OR NOT page MATCHES "\n\\.SH FILES\n" OR NOT page MATCHES "\n\\.SH \"SEE ALSO\"\n")
    message(FATAL_ERROR "${TOOL} --help gives no \"Exit status:\", \"Files:\", \"Examples:\" "
                        "or \"See also:\" section")
endif()
file(WRITE "${PAGE}.tmp" "${page}")
file(RENAME "${PAGE}.tmp" "${PAGE}")
