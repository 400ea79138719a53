# SPDX-License-Identifier: MIT
# Fails when the committed message catalogue no longer matches the messages
# marked in the code, or when lupdate has something to say about the code.
#
#   cmake -DLUPDATE=<lupdate> -DSOURCES=<src dir> -DCATALOGUE=<committed .ts>
#         -DWORK=<scratch dir> -P CheckSourceTexts.cmake

foreach(var LUPDATE SOURCES CATALOGUE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(fresh "${WORK}/fresh.ts")
execute_process(
  COMMAND "${LUPDATE}" -locations none -no-obsolete "${SOURCES}" -ts "${fresh}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
message(STATUS "lupdate: ${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc})")
endif()
# lupdate reports what it cannot read (a tr() in a class without Q_OBJECT,
# an unterminated text, ...) as "file:line: ..." without failing.
if("${out}${err}" MATCHES "\\.(cpp|h|hpp|cc|cxx):[0-9]+: |[Ww]arning|[Uu]nterminated")
  message(FATAL_ERROR "lupdate warns about the code")
endif()

# The (context, source text) pairs of a catalogue, sorted.
function(source_texts file result)
  file(STRINGS "${file}" lines ENCODING UTF-8 REGEX "<name>|<source>")
  set(pairs "")
  set(context "")
  foreach(line IN LISTS lines)
    # Entities such as &apos; hold a semicolon, the list separator.
    string(REPLACE ";" "{semicolon}" line "${line}")
    if(line MATCHES "<name>(.*)</name>")
      set(context "${CMAKE_MATCH_1}")
    elseif(line MATCHES "<source>(.*)</source>")
      list(APPEND pairs "${context} | ${CMAKE_MATCH_1}")
    else()
      message(FATAL_ERROR "${file}: a source text spread over several lines: ${line}")
    endif()
  endforeach()
  list(SORT pairs)
  set(${result} "${pairs}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${CATALOGUE}")
  message(FATAL_ERROR "${CATALOGUE} is missing")
endif()
source_texts("${fresh}" wanted)
source_texts("${CATALOGUE}" committed)
list(LENGTH wanted n)
if(n EQUAL 0)
  message(FATAL_ERROR "lupdate found no message in ${SOURCES}")
endif()

set(missing ${wanted})
list(REMOVE_ITEM missing ${committed})
set(stale ${committed})
list(REMOVE_ITEM stale ${wanted})
if(missing OR stale OR NOT wanted STREQUAL committed)
  string(REPLACE ";" "\n  " missing "${missing}")
  string(REPLACE ";" "\n  " stale "${stale}")
  string(REPLACE "{semicolon}" ";" missing "${missing}")
  string(REPLACE "{semicolon}" ";" stale "${stale}")
  message(FATAL_ERROR "${CATALOGUE} is out of step with the code.\n"
    "Not in the catalogue:\n  ${missing}\nNo longer in the code:\n  ${stale}\n"
    "Run: lupdate -locations none -no-obsolete src -ts translations/zentor_electric.ts")
endif()
message(STATUS "${n} source texts, all in ${CATALOGUE}")
