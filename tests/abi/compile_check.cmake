# SPDX-License-Identifier: MIT
# Runs one compile of a check source and judges it. Expects, set by the
# caller: COMPILER, FLAGS (a list), SOURCE, and optionally EXPECT_ERRORS.
#
# Without EXPECT_ERRORS the compile must succeed. With it (a list of regular
# expressions) the compile must fail and its output must match every one of
# them: a negative control, failing for the reason it was built to fail.

foreach(var COMPILER SOURCE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "compile_check.cmake: ${var} is not set")
  endif()
endforeach()

string(JOIN " " command_line ${COMPILER} ${FLAGS} ${SOURCE})
message(STATUS "${command_line}")
execute_process(
  COMMAND ${COMPILER} ${FLAGS} ${SOURCE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

if(NOT DEFINED EXPECT_ERRORS)
  if(NOT result EQUAL 0)
    # Plain message(): FATAL_ERROR would re-wrap the compiler's lines.
    message("${output}")
    message(FATAL_ERROR "layout check failed (${result})")
  endif()
  if(output)
    message(STATUS "compiler said:\n${output}")
  endif()
  message(STATUS "layout check passed")
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "the negative control compiled: a wrong layout statement was not caught")
endif()
foreach(expected IN LISTS EXPECT_ERRORS)
  if(NOT output MATCHES "${expected}")
    message("${output}")
    message(FATAL_ERROR "the negative control failed, but not with \"${expected}\" (${result})")
  endif()
endforeach()
message(STATUS "wrong layout rejected as expected")
