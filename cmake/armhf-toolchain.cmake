# SPDX-License-Identifier: MIT
# Cross-building for 32-bit ARM with hardware floating point (Debian armhf):
#
#   cmake -S . -B build-armhf -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
#         -DZENTOR_CROSS_ROOT=/path/to/root
#
# The root and what comes from where: cmake/DebianCross.cmake.
# (ZENTOR_ARMHF_ROOT, the root's earlier name, is taken too.)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZENTOR_CROSS_TRIPLET arm-linux-gnueabihf)
set(ZENTOR_CROSS_QEMU qemu-arm)
if(NOT DEFINED ZENTOR_CROSS_ROOT AND DEFINED ZENTOR_ARMHF_ROOT)
  set(ZENTOR_CROSS_ROOT "${ZENTOR_ARMHF_ROOT}")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
