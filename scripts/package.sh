#!/usr/bin/env bash
# Makes every release artifact into dist/: the .deb and the .tar.gz for Linux, the ZIP of the
# Windows program, and SHA256SUMS. Each is built afresh in Release: optimised, without debug
# information, stripped; the Linux program with Debian's hardening flags, which hardening-check
# must find. The .deb must pass lintian with no error and no warning.
#
# Reproducible: the same commit gives byte-identical artifacts wherever and whenever it is built.
# Every time stamp is the last commit's (SOURCE_DATE_EPOCH, which CPack, gzip -n and the linker
# honour), the archives hold no trace of the user who built them (normalize_archive.py), and the
# user's umask, locale and time zone are set aside. Release
# builds carry no debug information and no assertion, so no build path reaches a file. tests/reproducible_test.sh checks it.
#
# Built on Debian 12, the oldest release the package supports, so that one .deb installs on Debian 12
# and 13 alike (one built on 13 asks for its glibc 2.38, Qt 6.8 and libstdc++ 14). On any other
# system, package.sh runs itself on a clone of the last commit in a fresh Debian 12 root
# (mmdebstrap, through sudo for a plain user) and brings dist/ back. Beside SHA256SUMS,
# BUILD-ENVIRONMENT.txt lists the Debian release and the versions of the packages that went into
# the bytes: the same commit built with the same versions gives the same bytes.
set -euo pipefail
umask 022
export LC_ALL=C.UTF-8 TZ=UTC
source "$(dirname "$0")/common.sh"

dist=$PROJECT_DIR/dist
if [ "$(. /etc/os-release && echo "${VERSION_ID:-}")" != 12 ]; then
  REQUIRED_PACKAGES=(mmdebstrap git ca-certificates)
  install_missing_packages
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2>/dev/null || {
      echo "Releases are built in a Debian 12 root, which takes root (mmdebstrap), and sudo here asks for a password." >&2
      exit 1
    }
    as_root=(sudo -n)
  fi
  [ -z "$(git -C "$PROJECT_DIR" status --porcelain --untracked-files=no)" ] ||
    echo "Note: the release is built from the last commit; uncommitted changes are not in it." >&2
  work=$(mktemp -d)
  trap '"${as_root[@]}" rm -rf "$work"' EXIT
  git clone -q "$PROJECT_DIR" "$work/src"
  echo "Building the release in a fresh Debian 12 root (mmdebstrap; this takes a few minutes)" >&2
  "${as_root[@]}" mmdebstrap --mode=root --variant=minbase --include=ca-certificates,git \
    --customize-hook="copy-in $work/src /root" \
    --customize-hook='chroot "$1" bash /root/src/scripts/package.sh' \
    --customize-hook="copy-out /root/src/dist $work" \
    bookworm /dev/null >&2
  rm -rf "$dist"
  cp -r "$work/dist" "$dist"
  "${as_root[@]}" chown -R "$(id -u):$(id -g)" "$dist"
  echo
  echo "In $dist, built in a Debian 12 root:"
  (cd "$dist" && ls -l)
  exit 0
fi

REQUIRED_PACKAGES+=(g++-mingw-w64-i686-posix python3-pefile lintian devscripts)
install_missing_packages
SOURCE_DATE_EPOCH=$(git -C "$PROJECT_DIR" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

linux_build=$PROJECT_DIR/build-release
windows_build=$PROJECT_DIR/build-release-windows
rm -rf "$dist" "$linux_build" "$windows_build"
mkdir -p "$dist"

# The Linux program: Debian's compiler and linker flags (fortified functions, stack protector,
# full RELRO and immediate binding), less their debug information.
(
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  CXXFLAGS="$(sed -e 's/\(^\| \)-g\( \|$\)/ /' <<<"$CXXFLAGS") $CPPFLAGS"
  export CXXFLAGS
  cmake -S "$PROJECT_DIR" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$linux_build" -j2
  cd "$linux_build" && cpack >/dev/null
)
mv "$linux_build"/*.deb "$linux_build"/*.tar.gz "$dist/"

build_windows_program "$windows_build" Release -DBUILD_TESTING=OFF
# What players download: the same checks as the test build's, on the stripped program.
bash "$PROJECT_DIR/tests/check_windows_program.sh" "$windows_build/app/manager-mode-switch.exe" \
  "$windows_build/READ-ME-FIRST.txt"
(cd "$windows_build" && cpack >/dev/null)
mv "$windows_build"/*.zip "$dist/"
# No trace of the builder (uid, gid, names) in either archive: the same bytes for every user.
for archive in "$dist"/*.tar.gz "$dist"/*.zip; do
  /usr/bin/python3 "$PROJECT_DIR/scripts/normalize_archive.py" "$archive"
done

echo "lintian:"
lintian_status=0
report=$(lintian --fail-on error,warning --info "$dist"/*.deb 2>&1) || lintian_status=$?
grep -v '^running with root privileges' <<<"$report" || true
((lintian_status == 0)) || { echo "lintian reports errors or warnings on the .deb" >&2; exit 1; }

# Debian 12's dpkg-buildflags add no -fcf-protection, so control-flow protection is not asked for.
# Debian 13's hardening-check adds "Branch Protection", which it finds only as AArch64's BTI and PAC
# marks: on any other architecture no program has them, so it is asked for on arm64 alone.
echo "hardening-check:"
unpacked=$(mktemp -d)
dpkg-deb -x "$dist"/*.deb "$unpacked"
checks=(--nocfprotection)
if [ "$(dpkg --print-architecture)" != arm64 ] &&
  grep -q -- --nobranchprotection <<<"$(hardening-check --help 2>&1 || true)"; then
  checks+=(--nobranchprotection)
fi
hardening-check "${checks[@]}" "$unpacked/usr/bin/manager-mode-switch" || exit 1
rm -rf "$unpacked"

(cd "$dist" && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
{
  echo "Built on $(. /etc/os-release && echo "$PRETTY_NAME") ($(dpkg --print-architecture)), from commit $(git -C "$PROJECT_DIR" rev-parse HEAD)."
  echo "The same commit built with these package versions gives the bytes in SHA256SUMS."
  dpkg-query -W -f '${Package} ${Version}\n' cmake make g++ g++-12 libstdc++-12-dev libc6-dev binutils \
    qt6-base-dev libqt6core6 libqt6widgets6 g++-mingw-w64-i686-posix mingw-w64-i686-dev \
    binutils-mingw-w64-i686 dpkg-dev gzip python3-pefile 2>/dev/null || true
} >"$dist/BUILD-ENVIRONMENT.txt"
echo
echo "In $dist:"
(cd "$dist" && ls -l)
