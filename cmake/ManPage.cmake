# SPDX-License-Identifier: MIT
# Writes the manual page of a tool from its own --help text, so the page
# says what the installed tool does:
#   cmake -DTOOL=<path> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<v>
#         -DOTHER=<the other tool> -DGUIDE=<installed path of the guide>
#         -DDEV_PACKAGE=<package holding the guide> -DOUT=<page.1> -P ManPage.cmake
#         [-DEMULATOR=<program|argument|...>]   (a cross build's qemu)
# SEE ALSO names only what the packages ship: the other tool's page, which is
# in the same package, and the integration guide in the -dev package.
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
execute_process(COMMAND ${EMULATOR} ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${TOOL} --help failed (${rc})")
endif()
# The usage line names the program as it was called here.
string(REGEX REPLACE "Usage: [^ \n]+" "Usage: ${NAME}" help "${help}")
# Troff: backslashes and hyphens are escaped, and a line that starts with a
# dot or an apostrophe would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
file(WRITE ${OUT} ".TH ${NAME} 1 \"\" \"${VERSION}\" \"Zentor_Electric\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
.BR ${OTHER} (1),
and for the host's side of the driver's contract
.I ${GUIDE}
in the package ${DEV_PACKAGE}.
")
