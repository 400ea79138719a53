# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by arm.sh and packages.sh: the root of Debian packages that a cross
# build of one architecture compiles against and runs in.

# cross_root ARCH DEST [QT_MAJOR]: Qt 5 (core, serial port) and GoogleTest
# for ARCH with every library they need at run time, the C and C++ run-time
# libraries among them, unpacked into DEST/root with its dpkg database
# (scripts/debroot.sh). Qt's CMake files want moc and rcc beside the tree:
# the build machine's own (qtbase5-dev-tools) are the ones to run. With
# QT_MAJOR 6, Qt 6 instead (no GoogleTest): its CMake packages find the build
# machine's Qt 6 tools through QT_HOST_PATH (cmake/DebianCross.cmake).
cross_root() {
  local arch=$1 dest=$2 qt=${3:-5} triplet tool
  triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  if [ "$qt" = 6 ]; then
    "$SRC_DIR/scripts/debroot.sh" "$arch" "$dest" qt6-base-dev qmake6 qt6-serialport-dev \
      --deps libqt6core6 --deps libqt6serialport6
    return
  fi
  "$SRC_DIR/scripts/debroot.sh" "$arch" "$dest" \
    qtbase5-dev qt5-qmake libqt5serialport5-dev libgtest-dev libgmock-dev \
    --deps libqt5core5a --deps libqt5serialport5
  mkdir -p "$dest/root/usr/lib/qt5"
  ln -sfn /usr/lib/qt5/bin "$dest/root/usr/lib/qt5/bin"
  for tool in moc rcc; do
    if [ ! -x "$dest/root/usr/lib/$triplet/qt5/bin/$tool" ]; then
      echo "$tool not reachable from the $arch tree (is qtbase5-dev-tools installed?)" >&2
      return 1
    fi
  done
}
