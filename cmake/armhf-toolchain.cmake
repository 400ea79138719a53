# SPDX-License-Identifier: MIT
# Cross-building for 32-bit ARM with hardware floating point (Debian armhf),
# with Debian's crossbuild-essential-armhf (arm-linux-gnueabihf-gcc/g++).
#
#   cmake -S . -B build-armhf -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
#         -DZENTOR_ARMHF_ROOT=/path/to/root
#
# ZENTOR_ARMHF_ROOT is a folder holding Debian's armhf packages of Qt 5 and
# GoogleTest as dpkg lays them out (usr/include/arm-linux-gnueabihf/qt5,
# usr/lib/arm-linux-gnueabihf/...), for instance unpacked by
# scripts/debroot.sh as scripts/arm.sh does. Left empty, the packages
# installed through multiarch (dpkg --add-architecture armhf) under / are used.
#
# The C and C++ run-time libraries come from the cross toolchain
# (/usr/arm-linux-gnueabihf). When qemu-arm is found, programs built here run
# through it (ctest, test discovery) with the root's libraries.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZENTOR_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ZENTOR_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZENTOR_ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZENTOR_ARMHF_TRIPLET})

# try_compile projects read this file again: hand the root on to them.
if(NOT DEFINED ZENTOR_ARMHF_ROOT AND DEFINED ENV{ZENTOR_ARMHF_ROOT})
  set(ZENTOR_ARMHF_ROOT "$ENV{ZENTOR_ARMHF_ROOT}")
endif()
set(ENV{ZENTOR_ARMHF_ROOT} "${ZENTOR_ARMHF_ROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZENTOR_ARMHF_ROOT)

if(ZENTOR_ARMHF_ROOT)
  get_filename_component(_zentor_root "${ZENTOR_ARMHF_ROOT}" ABSOLUTE)
  if(NOT EXISTS "${_zentor_root}/usr/lib/${ZENTOR_ARMHF_TRIPLET}")
    message(FATAL_ERROR "ZENTOR_ARMHF_ROOT=${ZENTOR_ARMHF_ROOT} holds no usr/lib/${ZENTOR_ARMHF_TRIPLET}")
  endif()
else()
  set(_zentor_root "")
endif()

# Headers, libraries and CMake packages from the armhf root only; programs
# (moc, rcc, qemu-arm) from the build machine.
if(_zentor_root)
  set(CMAKE_FIND_ROOT_PATH "${_zentor_root}" /usr/${ZENTOR_ARMHF_TRIPLET})
else()
  set(CMAKE_FIND_ROOT_PATH / /usr/${ZENTOR_ARMHF_TRIPLET})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_zentor_libdirs
  "${_zentor_root}/lib/${ZENTOR_ARMHF_TRIPLET}"
  "${_zentor_root}/usr/lib/${ZENTOR_ARMHF_TRIPLET}")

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

find_program(ZENTOR_QEMU_ARM NAMES qemu-arm qemu-arm-static NO_CMAKE_FIND_ROOT_PATH)
if(ZENTOR_QEMU_ARM)
  string(JOIN ":" _zentor_ld_path ${_zentor_libdirs})
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "${ZENTOR_QEMU_ARM};-L;/usr/${ZENTOR_ARMHF_TRIPLET};-E;LD_LIBRARY_PATH=${_zentor_ld_path}")
endif()
