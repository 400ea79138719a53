# SPDX-License-Identifier: MIT
# Installation for integrators: the driver library with its SONAME links,
# the chief header, a CMake package and a pkg-config file; the command-line
# host and the virtual PLC when built; the guide, the example and the
# message catalogue for developers.
#
# Every file belongs to one of three components, one Debian package each
# (cmake/Packaging.cmake): runtime (the library and its SONAME link),
# development (the .so link, the header, the CMake package, the .pc file and
# the documents) and tools (the host and the virtual PLC). `cmake --install`
# without --component installs all three.
#
# Libraries go to the multiarch folder lib/<triplet> (lib/x86_64-linux-gnu,
# lib/arm-linux-gnueabihf, lib/aarch64-linux-gnu), on every architecture.
#
# Flavours. The Qt 5 build (the default) installs under the plain names. The
# Qt 6 build keeps the library's file name and SONAME, which are what a
# runtime loads, but its records have other sizes, so every one of its files
# has a name or folder of its own and both flavours install side by side:
#
#   Qt 5                                   Qt 6
#   lib/<triplet>/libZentor_Electric.so.1  lib/<triplet>/zentor-electric-qt6/libZentor_Electric.so.1
#   include/Zentor_Electric/               include/Zentor_Electric-qt6/
#   find_package(Zentor_Electric)          find_package(Zentor_Electric-qt6)
#   pkg-config Zentor_Electric             pkg-config Zentor_Electric-qt6
#   bin/zentor-host, bin/zentor-vplc       bin/zentor-host-qt6, bin/zentor-vplc-qt6
#
# The Qt 6 library's folder is not on the dynamic linker's path, so a runtime
# that loads "libZentor_Electric.so.1" by name always gets the Qt 5 build; a
# Qt 6 runtime names its copy by path or through its run path (README).
# (CMakeLists.txt sets CMAKE_INSTALL_LIBDIR so, before Qt's packages include
# GNUInstallDirs with its plain "lib".)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ZENTOR_FLAVOUR (CMakeLists.txt) is the suffix of the flavour's names.
if(ZENTOR_FLAVOUR)
  set(ZENTOR_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zentor-electric${ZENTOR_FLAVOUR})
else()
  set(ZENTOR_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(ZENTOR_PACKAGE Zentor_Electric${ZENTOR_FLAVOUR})
set(ZENTOR_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${ZENTOR_PACKAGE})
set(ZENTOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${ZENTOR_PACKAGE})

target_include_directories(Zentor_Electric INTERFACE $<INSTALL_INTERFACE:${ZENTOR_INCLUDEDIR}>)
install(TARGETS Zentor_Electric EXPORT Zentor_ElectricTargets
  LIBRARY DESTINATION ${ZENTOR_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/src/driver/Zentor_Electric.h
  DESTINATION ${ZENTOR_INCLUDEDIR} COMPONENT development)

# The line discipline, for hosts that own a serial line: a static library
# (Zentor_Electric::LineDiscipline) built against the flavour's QtCore, and
# its headers beside the driver's.
set_target_properties(zentor_line PROPERTIES EXPORT_NAME LineDiscipline)
target_include_directories(zentor_line INTERFACE $<INSTALL_INTERFACE:${ZENTOR_INCLUDEDIR}>)
install(TARGETS zentor_line EXPORT Zentor_ElectricTargets
  ARCHIVE DESTINATION ${ZENTOR_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/line/LineDiscipline.h ${PROJECT_SOURCE_DIR}/line/AnswerReader.h
  DESTINATION ${ZENTOR_INCLUDEDIR} COMPONENT development)

install(EXPORT Zentor_ElectricTargets NAMESPACE Zentor_Electric:: DESTINATION ${ZENTOR_CMAKE_DIR}
  FILE ${ZENTOR_PACKAGE}Targets.cmake COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Zentor_ElectricConfig.cmake.in
  ${PROJECT_BINARY_DIR}/${ZENTOR_PACKAGE}Config.cmake INSTALL_DESTINATION ${ZENTOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/${ZENTOR_PACKAGE}ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/${ZENTOR_PACKAGE}Config.cmake
  ${PROJECT_BINARY_DIR}/${ZENTOR_PACKAGE}ConfigVersion.cmake DESTINATION ${ZENTOR_CMAKE_DIR}
  COMPONENT development)

# The .pc file finds the prefix from its own place, so it stays right for
# `cmake --install --prefix` and for a copied tree. The Qt 6 library's folder
# is no system folder: a program linked through the .pc file gets it as its
# run path.
file(RELATIVE_PATH ZENTOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZENTOR_PC_TO_PREFIX "${ZENTOR_PC_TO_PREFIX}")
if(ZENTOR_FLAVOUR)
  set(ZENTOR_PC_RPATH " -Wl,-rpath,\${libdir}")
else()
  set(ZENTOR_PC_RPATH "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/Zentor_Electric.pc.in ${PROJECT_BINARY_DIR}/${ZENTOR_PACKAGE}.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${ZENTOR_PACKAGE}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# What a developer reads beside the header: the guide, what changed, the
# example host (source and its CMakeLists.txt) and the catalogue of the
# driver's messages, to start a translation from.
set(ZENTOR_DEV_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/libzentor-electric${ZENTOR_FLAVOUR}-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/INTEGRATION.md ${PROJECT_SOURCE_DIR}/NEWS.md
  DESTINATION ${ZENTOR_DEV_DOCDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.cpp ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${ZENTOR_DEV_DOCDIR}/examples COMPONENT development)
file(GLOB ZENTOR_CATALOGUES ${PROJECT_SOURCE_DIR}/translations/*.ts)
install(FILES ${ZENTOR_CATALOGUES} DESTINATION ${ZENTOR_DEV_DOCDIR}/translations COMPONENT development)

if(TARGET zentor-host)
  set(ZENTOR_TOOLS zentor-host zentor-vplc)
  foreach(tool IN LISTS ZENTOR_TOOLS)
    set_target_properties(${tool} PROPERTIES OUTPUT_NAME ${tool}${ZENTOR_FLAVOUR})
  endforeach()
  # The installed host finds the installed driver of its flavour.
  set_target_properties(zentor-host PROPERTIES INSTALL_RPATH "$ORIGIN/../${ZENTOR_LIBDIR}")
  install(TARGETS ${ZENTOR_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

  # Manual pages made from the tools' own --help, when gzip is there. A
  # sanitized build's tools are not run while building (nor packaged); a
  # cross build's run through the emulator.
  find_program(ZENTOR_GZIP gzip)
  if(ZENTOR_GZIP AND NOT ZENTOR_SANITIZE AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
    # The emulator's words go through the command line joined by "|".
    string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    set(pages)
    foreach(tool IN LISTS ZENTOR_TOOLS)
      set(name ${tool}${ZENTOR_FLAVOUR})
      if(tool STREQUAL zentor-host)
        set(summary "command line host of the Zentor Electric PLC driver")
        set(other zentor-vplc${ZENTOR_FLAVOUR})
      else()
        set(summary "virtual Zentor Electric PLC on a pseudo-terminal")
        set(other zentor-host${ZENTOR_FLAVOUR})
      endif()
      set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:${tool}> "-DEMULATOR=${emulator}"
                -DNAME=${name} "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION} -DOTHER=${other}
                -DGUIDE=/usr/${ZENTOR_DEV_DOCDIR}/INTEGRATION.md
                -DDEV_PACKAGE=libzentor-electric${ZENTOR_FLAVOUR}-dev
                -DOUT=${page} -P ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
        COMMAND ${ZENTOR_GZIP} -9nf ${page}
        DEPENDS ${tool} ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake
        COMMENT "Manual page of ${name}" VERBATIM)
      list(APPEND pages ${page}.gz)
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endif()
