# Shared by the run and test scripts: installs what the build needs, then configures and builds.
# Sourced, not run.

# Debian packages the build, the tests and the program need.
REQUIRED_PACKAGES=(
  g++ cmake make pkg-config
  libgtest-dev strace
  qt6-base-dev fonts-liberation
  xvfb x11-utils
  dpkg-dev file
)

# Debian packages only the tests need: a file manager's side of opening a League.dat (GIO, the
# desktop and MIME databases, a keyboard driver for the window), a clean Debian root to install
# the package into, FUSE (its library, and fusermount3 for users other than root) for the
# power-loss file system, the file systems a league may lie on, with their mkfs tools (e2fsprogs too:
# Debian 13 no longer puts it in every system; its filefrag reads shared extents) and an SSH
# server for sshfs, a screen reader with what it needs (a window manager, the AT-SPI bus, and its
# Python binding to ask the window for its texts), a Wayland compositor with Qt's Wayland platform,
# diffoscope to show where two builds of a release differ, GVfs with a Samba server for the
# network places GNOME mounts, and KDE's KIO with an FTP server for the ones KDE downloads.
TEST_PACKAGES=(xdotool libglib2.0-bin desktop-file-utils shared-mime-info mmdebstrap libfuse3-dev fuse3
  exfat-fuse exfatprogs fusefat dosfstools ntfs-3g bindfs sshfs openssh-server btrfs-progs xfsprogs
  e2fsprogs
  orca openbox at-spi2-core dbus python3-pyatspi diffoscope-minimal weston qt6-wayland
  gvfs-fuse gvfs-backends samba kio kde-cli-tools python3-pyftpdlib)

# Debian packages the Windows program's cross build and its tests under Wine need: 32-bit mingw-w64,
# pefile (to set and check the program's PE headers), GoogleTest's source, 32-bit Wine (from
# Debian's i386 architecture) and Wine's own fonts.
WINDOWS_PACKAGES=(g++-mingw-w64-i686-posix python3-pefile googletest wine wine32:i386 fonts-wine
  xvfb xauth)

install_missing_packages() {
  local missing=()
  for package in "${REQUIRED_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  echo "Installing ${missing[*]} (apt-get; this takes a few minutes)" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Packages of another architecture (wine32:i386) need it added first.
  local architecture
  for architecture in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
    dpkg --print-foreign-architectures | grep -qx "$architecture" ||
      "${sudo[@]}" dpkg --add-architecture "$architecture"
  done
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Configures and builds into $BUILD_DIR: the targets named, or everything.
build_project() {
  echo "Configuring and building into $BUILD_DIR" >&2
  cmake -S "$PROJECT_DIR" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  local targets=()
  (($# == 0)) || targets=(--target "$@")
  cmake --build "$BUILD_DIR" -j2 "${targets[@]}"
}

# Configures and cross-builds the Windows program and its tests into $1, in build type $2; further
# arguments go to CMake.
build_windows_program() {
  local build=$1 type=$2
  shift 2
  echo "Configuring and cross-building the Windows program into $build" >&2
  cmake -S "$PROJECT_DIR" -B "$build" -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_TOOLCHAIN_FILE="$PROJECT_DIR/cmake/mingw-w64-i686.cmake" "$@" >/dev/null
  cmake --build "$build" -j2
}

PROJECT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$PROJECT_DIR/build}
