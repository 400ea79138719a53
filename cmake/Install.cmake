# SPDX-License-Identifier: MIT
# Installation for integrators: the driver library with its SONAME links,
# the chief header, a CMake package (find_package(Zentor_Electric)) and a
# pkg-config file; the command-line host and the virtual PLC when built.
#
# Every file belongs to one of three components, one Debian package each
# (cmake/Packaging.cmake): runtime (the library and its SONAME link),
# development (the .so link, the header, the CMake package and the .pc file)
# and tools (zentor-host, zentor-vplc). `cmake --install` without
# --component installs all three.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZENTOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zentor_Electric)

target_include_directories(Zentor_Electric INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/Zentor_Electric>)
install(TARGETS Zentor_Electric EXPORT Zentor_ElectricTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/src/driver/Zentor_Electric.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Zentor_Electric COMPONENT development)

install(EXPORT Zentor_ElectricTargets NAMESPACE Zentor_Electric:: DESTINATION ${ZENTOR_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Zentor_ElectricConfig.cmake.in
  ${PROJECT_BINARY_DIR}/Zentor_ElectricConfig.cmake INSTALL_DESTINATION ${ZENTOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/Zentor_ElectricConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/Zentor_ElectricConfig.cmake
  ${PROJECT_BINARY_DIR}/Zentor_ElectricConfigVersion.cmake DESTINATION ${ZENTOR_CMAKE_DIR}
  COMPONENT development)

# The .pc file finds the prefix from its own place, so it stays right for
# `cmake --install --prefix` and for a copied tree.
file(RELATIVE_PATH ZENTOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZENTOR_PC_TO_PREFIX "${ZENTOR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Zentor_Electric.pc.in ${PROJECT_BINARY_DIR}/Zentor_Electric.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/Zentor_Electric.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

if(TARGET zentor-host)
  # The installed host finds the installed driver next to it.
  set_target_properties(zentor-host PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS zentor-host zentor-vplc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

  # Manual pages made from the tools' own --help, when gzip is there. A
  # sanitized build's tools are not run while building (nor packaged).
  find_program(ZENTOR_GZIP gzip)
  if(ZENTOR_GZIP AND NOT CMAKE_CROSSCOMPILING AND NOT ZENTOR_SANITIZE)
    set(pages)
    foreach(tool zentor-host zentor-vplc)
      if(tool STREQUAL zentor-host)
        set(summary "command line host of the Zentor Electric PLC driver")
      else()
        set(summary "virtual Zentor Electric PLC on a pseudo-terminal")
      endif()
      set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> -DNAME=${tool} "-DSUMMARY=${summary}"
                -DVERSION=${PROJECT_VERSION} -DOUT=${page} -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
        COMMAND ${ZENTOR_GZIP} -9nf ${page}
        DEPENDS ${tool} ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
        COMMENT "Manual page of ${tool}")
      list(APPEND pages ${page}.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endif()
