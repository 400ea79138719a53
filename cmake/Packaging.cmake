# SPDX-License-Identifier: MIT
# Debian packages of the install components (cmake/Install.cmake), built with
#   cmake --build <build dir> --target package      (or: cpack in <build dir>)
# for the build's architecture (amd64, or armhf and arm64 in a cross build)
# and its Qt flavour (the Qt 6 names end in -qt6; see cmake/Install.cmake):
#
#   libzentor-electric1[-qt6]    runtime: the driver, named after its SONAME
#                                libZentor_Electric.so.1; ldconfig trigger and
#                                shlibs file (Qt 5 only: the Qt 6 library is
#                                in a folder of its own, not the linker's); the
#                                dependencies dpkg-shlibdeps finds (libqt5core5a
#                                or libqt6core6, libstdc++6, libgcc-s1, libc6)
#   libzentor-electric[-qt6]-dev development: header, .so link, CMake package,
#                                pkg-config file, the guide, NEWS.md, the
#                                example and the message catalogue; depends on
#                                the runtime of the same version and on
#                                qtbase5-dev or qt6-base-dev
#   zentor-tools[-qt6]           zentor-host and zentor-vplc and their manual
#                                pages; depends on the runtime of the same
#                                version (the host loads it with dlopen, so no
#                                tool links it) and on what dpkg-shlibdeps finds
#
# The packages install under /usr, libraries in /usr/lib/<triplet>. (They
# carry no Multi-Arch field: CMake 3.25's CPack cannot write one.) The
# version is the project's (CMakeLists.txt), -N the Debian
# revision. Building them needs dpkg-dev (dpkg-shlibdeps) and file; both
# come with scripts/deps.sh base. A cross build computes its dependencies
# against the foreign architecture's packages unpacked by scripts/debroot.sh
# (their dpkg database in <root>/var/lib/dpkg); scripts/packages.sh builds
# every architecture.
set(ZENTOR_PACKAGE_MAINTAINER "Zentor_Electric maintainers <maintainers@zentor-electric.invalid>"
  CACHE STRING "Maintainer field of the Debian packages: set it to the address that answers for them")
set(ZENTOR_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages (the -N of ${PROJECT_VERSION}-N)")

# Debian's name of the architecture, from the toolchain's multiarch triplet.
set(_zentor_deb_arches x86_64-linux-gnu=amd64 i386-linux-gnu=i386
  arm-linux-gnueabihf=armhf aarch64-linux-gnu=arm64)
set(_zentor_deb_arch "")
foreach(pair IN LISTS _zentor_deb_arches)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 triplet)
  list(GET pair 1 arch)
  if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL triplet)
    set(_zentor_deb_arch ${arch})
  endif()
endforeach()
set(ZENTOR_DEB_ARCH "${_zentor_deb_arch}" CACHE STRING
  "Debian architecture of the packages (empty: dpkg --print-architecture)")

set(ZENTOR_DEB_RUNTIME libzentor-electric1${ZENTOR_FLAVOUR})
set(ZENTOR_DEB_DEV libzentor-electric${ZENTOR_FLAVOUR}-dev)
set(ZENTOR_DEB_TOOLS zentor-tools${ZENTOR_FLAVOUR})
if(ZENTOR_QT_MAJOR STREQUAL "5")
  set(ZENTOR_DEB_QT_DEV qtbase5-dev)
  set(_zentor_flavour_note "")
else()
  set(ZENTOR_DEB_QT_DEV qt6-base-dev)
  set(_zentor_flavour_note "
.
This is the build for Qt ${ZENTOR_QT_MAJOR} runtimes; it installs beside the Qt 5 build.
Its libZentor_Electric.so.1 is in the folder
/usr/${ZENTOR_LIBDIR},
off the dynamic linker's path: a runtime loads it by that path or through
its run path.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentor-electric)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${ZENTOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZENTOR_PACKAGE_RELEASE})
if(ZENTOR_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZENTOR_DEB_ARCH})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zentor-electric)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian ships stripped binaries (a cross build strips with its toolchain's
# strip).
set(CPACK_STRIP_FILES ON)

set(ZENTOR_PACKAGE_VERSION ${PROJECT_VERSION}-${ZENTOR_PACKAGE_RELEASE})
set(_zentor_control ${PROJECT_BINARY_DIR}/package-control)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${ZENTOR_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
if(NOT ZENTOR_FLAVOUR)
  # A program linked against the library depends on this package, of this
  # version or later: a later 1.x keeps the interface (README: versions). The
  # shlibs file is written here rather than by CPack, whose own adds ldconfig
  # calls to the maintainer scripts; dpkg's trigger does that work.
  file(WRITE ${_zentor_control}/runtime/shlibs
    "libZentor_Electric 1 ${ZENTOR_DEB_RUNTIME} (>= ${ZENTOR_PACKAGE_VERSION})\n")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${_zentor_control}/runtime/shlibs ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
endif()
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "PLC communication driver for HMI runtimes
libZentor_Electric.so.1 is the communication driver that an operator-panel
(HMI) runtime loads to talk to Zentor Electric PLCs over a serial line: the
request frames and their order, the reply checks and result codes, a local
copy of the PLC's registers for the screens, and address services for the
screen editor. It needs only QtCore.${_zentor_flavour_note}")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ZENTOR_DEB_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ${ZENTOR_DEB_QT_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "PLC communication driver for HMI runtimes - development files
The chief header Zentor_Electric.h (the records shared with the host and
the documented entry points), the link library, the CMake package
(find_package(${ZENTOR_PACKAGE}), target Zentor_Electric::Zentor_Electric),
the pkg-config file ${ZENTOR_PACKAGE}.pc, the integration guide, NEWS.md,
the example host and the catalogue of the driver's messages.${_zentor_flavour_note}")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${ZENTOR_DEB_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(_zentor_serve_note "")
if(ZENTOR_HAVE_SERVE)
  # serve's page draws its trend with Debian's Chart.js, read from that
  # package's folder at run time. Recommended rather than required: without
  # it the page says the chart is missing and its table, line health and
  # writes still work, as does every other command of the package.
  set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS libjs-chart.js)
  set(_zentor_serve_note "
Its serve command shows the watch as a live web page (table, trend, line
health, writes only when allowed); the trend needs libjs-chart.js.")
endif()
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "command-line host and virtual PLC for the Zentor Electric driver
zentor-host${ZENTOR_FLAVOUR} loads the driver as an HMI runtime does and polls a PLC over a
serial port: read, write, watch, check and plan register addresses, with a
frame trace and line statistics, for commissioning and tests.${_zentor_serve_note}
zentor-vplc${ZENTOR_FLAVOUR} serves a virtual PLC on a pseudo-terminal, with injectable
faults, for trying screens and hosts without hardware.${_zentor_flavour_note}")

# A cross build: dpkg-shlibdeps finds the foreign libraries in the unpacked
# root and their packages in its dpkg database (scripts/debroot.sh), and
# cpack hands both on to it (cmake/PackagingCross.cmake.in).
if(CMAKE_CROSSCOMPILING AND ZENTOR_CROSS_ROOT)
  get_filename_component(_zentor_root "${ZENTOR_CROSS_ROOT}" ABSOLUTE)
  if(NOT EXISTS "${_zentor_root}/var/lib/dpkg/status")
    message(WARNING "${_zentor_root} has no dpkg database (var/lib/dpkg/status): "
      "the packages' dependencies cannot be computed; unpack it with scripts/debroot.sh")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${_zentor_root}/lib/${CMAKE_LIBRARY_ARCHITECTURE}" "${_zentor_root}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  set(ZENTOR_CROSS_ADMINDIR "${_zentor_root}/var/lib/dpkg")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/PackagingCross.cmake.in ${PROJECT_BINARY_DIR}/CPackCross.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackCross.cmake)
endif()

# Every package carries its copyright file (the licence, from LICENSE) and a
# Debian changelog (compressed with gzip -9n), as Debian asks of binary
# packages.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _zentor_licence)
list(POP_FRONT _zentor_licence _zentor_licence_title)   # "MIT License"
set(ZENTOR_LICENSE_TEXT "")
foreach(line IN LISTS _zentor_licence)
  if(line MATCHES "^Copyright (\\(c\\) )?(.*)$")
    set(ZENTOR_COPYRIGHT "${CMAKE_MATCH_2}")   # the Copyright field
    continue()
  endif()
  if(line STREQUAL "")
    string(APPEND ZENTOR_LICENSE_TEXT " .\n")
  else()
    string(APPEND ZENTOR_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" ZENTOR_LICENSE_TEXT "${ZENTOR_LICENSE_TEXT}")
string(REGEX REPLACE "( \\.\n)+$" "" ZENTOR_LICENSE_TEXT "${ZENTOR_LICENSE_TEXT}")

find_program(ZENTOR_GZIP gzip)
set(packaged runtime development)
if(TARGET zentor-host)
  list(APPEND packaged tools)
endif()
foreach(component IN LISTS packaged)
  string(TOUPPER ${component} upper)
  set(ZENTOR_PACKAGE_NAME ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(dir ${PROJECT_BINARY_DIR}/package-docs/${ZENTOR_PACKAGE_NAME})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${dir}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${dir}/changelog.Debian @ONLY)
  set(docs ${dir}/copyright)
  if(ZENTOR_GZIP)
    execute_process(COMMAND ${ZENTOR_GZIP} -9nkf ${dir}/changelog.Debian RESULT_VARIABLE gzipped)
    if(gzipped EQUAL 0)
      list(APPEND docs ${dir}/changelog.Debian.gz)
    endif()
  endif()
  # What lintian says and that stays, each with its reason.
  set(overrides ${CMAKE_CURRENT_LIST_DIR}/debian/${component}.lintian-overrides.in)
  if(EXISTS ${overrides} AND NOT (component STREQUAL runtime AND ZENTOR_FLAVOUR))
    configure_file(${overrides} ${dir}/lintian-overrides @ONLY)
    install(FILES ${dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      RENAME ${ZENTOR_PACKAGE_NAME} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
  # Only in the packages: a plain `cmake --install` leaves them out.
  install(FILES ${docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZENTOR_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_COMPONENTS_ALL ${packaged})
include(CPack)
