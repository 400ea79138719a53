# SPDX-License-Identifier: MIT
# Cross-building for 64-bit ARM (Debian arm64, aarch64):
#
#   cmake -S . -B build-arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/arm64-toolchain.cmake \
#         -DZENTOR_CROSS_ROOT=/path/to/root
#
# The root and what comes from where: cmake/DebianCross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZENTOR_CROSS_TRIPLET aarch64-linux-gnu)
set(ZENTOR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
