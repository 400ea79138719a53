# SPDX-License-Identifier: MIT
# Debian packages of the install components (cmake/Install.cmake), built with
#   cmake --build <build dir> --target package      (or: cpack in <build dir>)
#
#   libzentor-electric1     runtime: the driver, named after its SONAME
#                           libZentor_Electric.so.1; shlibs file; the
#                           dependencies dpkg-shlibdeps finds (libqt5core5a,
#                           libstdc++6, libc6)
#   libzentor-electric-dev  development: header, .so link, CMake package,
#                           pkg-config file; depends on the runtime of the
#                           same version and on qtbase5-dev
#   zentor-tools            zentor-host and zentor-vplc; depends on the
#                           runtime of the same version (the host loads it
#                           with dlopen, so no tool links it) and on what
#                           dpkg-shlibdeps finds (libqt5serialport5, ...)
#
# The packages install under /usr. Building them needs dpkg-dev (dpkg-shlibdeps)
# and file; both come with scripts/deps.sh base.
set(ZENTOR_PACKAGE_MAINTAINER "Zentor_Electric maintainers <maintainers@zentor-electric.invalid>"
  CACHE STRING "Maintainer field of the Debian packages: set it to the address that answers for them")
set(ZENTOR_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages (the -N of 1.0.0-N)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentor-electric)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${ZENTOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZENTOR_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zentor-electric)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# A library of a later version keeps the interface of this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian ships stripped binaries.
set(CPACK_STRIP_FILES ON)


set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzentor-electric1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The dynamic linker's cache is brought up to date by dpkg's trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "PLC communication driver for HMI runtimes
libZentor_Electric.so.1 is the communication driver that an operator-panel
(HMI) runtime loads to talk to Zentor Electric PLCs over a serial line: the
request frames and their order, the reply checks and result codes, a local
copy of the PLC's registers for the screens, and address services for the
screen editor. It needs only QtCore.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzentor-electric-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS qtbase5-dev)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "PLC communication driver for HMI runtimes - development files
The chief header Zentor_Electric.h (the records shared with the host and
the documented entry points), the link library, the CMake package
(find_package(Zentor_Electric), target Zentor_Electric::Zentor_Electric)
and the pkg-config file Zentor_Electric.pc.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zentor-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line host and virtual PLC for the Zentor Electric driver
zentor-host loads the driver as an HMI runtime does and polls a PLC over a
serial port: read, write, watch, check and plan register addresses, with a
frame trace and line statistics, for commissioning and tests.
zentor-vplc serves a virtual PLC on a pseudo-terminal, with injectable
faults, for trying screens and hosts without hardware.")

# Every package carries its copyright file and a Debian changelog, as Debian
# asks of binary packages (the changelog compressed with gzip -9n).
find_program(ZENTOR_GZIP gzip)
set(packaged runtime development)
if(TARGET zentor-host)
  list(APPEND packaged tools)
endif()
foreach(component IN LISTS packaged)
  string(TOUPPER ${component} upper)
  set(ZENTOR_PACKAGE_NAME ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(dir ${PROJECT_BINARY_DIR}/package-docs/${ZENTOR_PACKAGE_NAME})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${dir}/copyright COPYONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${dir}/changelog.Debian @ONLY)
  set(docs ${dir}/copyright)
  if(ZENTOR_GZIP)
    execute_process(COMMAND ${ZENTOR_GZIP} -9nkf ${dir}/changelog.Debian RESULT_VARIABLE gzipped)
    if(gzipped EQUAL 0)
      list(APPEND docs ${dir}/changelog.Debian.gz)
    endif()
  endif()
  # What lintian says and that stays, each with its reason.
  set(overrides ${CMAKE_CURRENT_LIST_DIR}/debian/${ZENTOR_PACKAGE_NAME}.lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      RENAME ${ZENTOR_PACKAGE_NAME} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
  # Only in the packages: a plain `cmake --install` leaves them out.
  install(FILES ${docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZENTOR_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_COMPONENTS_ALL ${packaged})
include(CPack)
