# SPDX-License-Identifier: MIT
# Shared by the cross toolchain files (armhf-toolchain.cmake,
# arm64-toolchain.cmake), which set ZENTOR_CROSS_TRIPLET (the multiarch
# triplet, also the compilers' prefix) and CMAKE_SYSTEM_PROCESSOR first.
#
# Compilers: Debian's crossbuild-essential-<arch> (<triplet>-gcc/g++).
#
# ZENTOR_CROSS_ROOT is a folder holding Debian's packages of the target
# architecture as dpkg lays them out (usr/include/<triplet>/qt5,
# usr/lib/<triplet>/..., lib/<triplet>/libc.so.6), for instance unpacked by
# scripts/debroot.sh as scripts/arm.sh and scripts/packages.sh do. Left
# empty, the packages installed through multiarch (dpkg --add-architecture)
# under / are used.
#
# Programs built here run through qemu-user when it is found (ctest, test
# discovery, the manual pages): with the root's own dynamic linker and C
# library (qemu -L <root>) and the root's libraries on their path, as on a
# panel with those packages installed.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZENTOR_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZENTOR_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZENTOR_CROSS_TRIPLET})

# try_compile projects read this file again: hand the root on to them.
if(NOT DEFINED ZENTOR_CROSS_ROOT AND DEFINED ENV{ZENTOR_CROSS_ROOT})
  set(ZENTOR_CROSS_ROOT "$ENV{ZENTOR_CROSS_ROOT}")
endif()
set(ENV{ZENTOR_CROSS_ROOT} "${ZENTOR_CROSS_ROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTOR_CROSS_ROOT)

if(ZENTOR_CROSS_ROOT)
  get_filename_component(_zentor_root "${ZENTOR_CROSS_ROOT}" ABSOLUTE)
  if(NOT EXISTS "${_zentor_root}/usr/lib/${ZENTOR_CROSS_TRIPLET}")
    message(FATAL_ERROR "ZENTOR_CROSS_ROOT=${ZENTOR_CROSS_ROOT} holds no usr/lib/${ZENTOR_CROSS_TRIPLET}")
  endif()
else()
  set(_zentor_root "")
endif()

# Headers, libraries and CMake packages from the target's root only;
# programs (moc, rcc, qemu) from the build machine.
if(_zentor_root)
  set(CMAKE_FIND_ROOT_PATH "${_zentor_root}" /usr/${ZENTOR_CROSS_TRIPLET})
else()
  set(CMAKE_FIND_ROOT_PATH / /usr/${ZENTOR_CROSS_TRIPLET})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_zentor_libdirs
  "${_zentor_root}/lib/${ZENTOR_CROSS_TRIPLET}"
  "${_zentor_root}/usr/lib/${ZENTOR_CROSS_TRIPLET}")

# Libraries that Qt itself needs (ICU, glib, ...) are found by the linker
# through -rpath-link, not linked directly.
if(_zentor_root)
  set(_zentor_link "")
  foreach(dir IN LISTS _zentor_libdirs)
    string(APPEND _zentor_link " -Wl,-rpath-link,${dir}")
  endforeach()
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT "${_zentor_link}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT "${_zentor_link}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT "${_zentor_link}")
endif()

# Qt 6 runs its tools (moc, rcc) from the build machine's Qt 6, which its
# CMake packages find through QT_HOST_PATH.
if(NOT DEFINED QT_HOST_PATH)
  execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
    OUTPUT_VARIABLE _zentor_build_triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_zentor_build_triplet AND EXISTS /usr/lib/${_zentor_build_triplet}/cmake/Qt6CoreTools)
    set(QT_HOST_PATH /usr)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${_zentor_build_triplet}/cmake)
  endif()
endif()

find_program(ZENTOR_QEMU NAMES ${ZENTOR_CROSS_QEMU} ${ZENTOR_CROSS_QEMU}-static NO_CMAKE_FIND_ROOT_PATH)
if(ZENTOR_QEMU)
  string(JOIN ":" _zentor_ld_path ${_zentor_libdirs})
  if(_zentor_root AND EXISTS "${_zentor_root}/lib/${ZENTOR_CROSS_TRIPLET}/libc.so.6")
    set(_zentor_qemu_root "${_zentor_root}")
  else()
    # The root has no C library of its own: the cross toolchain's.
    set(_zentor_qemu_root /usr/${ZENTOR_CROSS_TRIPLET})
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "${ZENTOR_QEMU};-L;${_zentor_qemu_root};-E;LD_LIBRARY_PATH=${_zentor_ld_path}")
endif()
