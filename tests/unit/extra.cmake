# SPDX-License-Identifier: MIT
# Translation steps of the unit tests: the Qt Linguist tools compile the
# translator fixture and check the committed message catalogue.

# Prefer the tools next to the Qt the build uses; the plain names may be
# qtchooser wrappers that pick another Qt.
set(_zentor_qt_bin "")
if(TARGET ${ZENTOR_QT}::qmake)
  get_target_property(_zentor_qmake ${ZENTOR_QT}::qmake LOCATION)
  get_filename_component(_zentor_qt_bin "${_zentor_qmake}" DIRECTORY)
endif()
set(_zentor_qt_bins "${_zentor_qt_bin}" /usr/lib/qt${ZENTOR_QT_MAJOR}/bin)
foreach(_zentor_tool lrelease lupdate)
  string(TOUPPER "${_zentor_tool}" _zentor_var)
  find_program(ZENTOR_${_zentor_var} NAMES ${_zentor_tool} PATHS ${_zentor_qt_bins} NO_DEFAULT_PATH)
  find_program(ZENTOR_${_zentor_var} NAMES ${_zentor_tool}-qt${ZENTOR_QT_MAJOR} ${_zentor_tool})
endforeach()
if(NOT ZENTOR_LRELEASE OR NOT ZENTOR_LUPDATE)
  message(FATAL_ERROR "lrelease and lupdate of Qt ${ZENTOR_QT_MAJOR} are needed for the unit tests "
    "(Debian package qttools5-dev-tools for Qt 5, qt6-l10n-tools for Qt 6)")
endif()

set(_zentor_qm "${CMAKE_CURRENT_BINARY_DIR}/fixtures/address_messages_de.qm")
add_custom_command(
  OUTPUT "${_zentor_qm}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/fixtures"
  COMMAND "${ZENTOR_LRELEASE}" -silent "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/address_messages_de.ts"
          -qm "${_zentor_qm}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/address_messages_de.ts"
  COMMENT "Compiling the translator fixture")
add_custom_target(unit_test_translations DEPENDS "${_zentor_qm}")
add_dependencies(unit_tests unit_test_translations)
target_compile_definitions(unit_tests PRIVATE ZENTOR_TEST_QM="${_zentor_qm}")

set(_zentor_catalogue "${PROJECT_SOURCE_DIR}/translations/zentor_electric.ts")
add_test(NAME translations_in_step
  COMMAND ${CMAKE_COMMAND}
    -DLUPDATE=${ZENTOR_LUPDATE}
    -DSOURCES=${PROJECT_SOURCE_DIR}/src
    -DCATALOGUE=${_zentor_catalogue}
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/lupdate-check
    -P ${PROJECT_SOURCE_DIR}/translations/CheckSourceTexts.cmake)

# Brings the committed catalogue in step after messages change.
add_custom_target(update_translations
  COMMAND "${ZENTOR_LUPDATE}" -locations none -no-obsolete "${PROJECT_SOURCE_DIR}/src" -ts "${_zentor_catalogue}"
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  COMMENT "Updating translations/zentor_electric.ts")
