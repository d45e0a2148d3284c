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
set -euo pipefail
umask 022
export LC_ALL=C.UTF-8 TZ=UTC
source "$(dirname "$0")/common.sh"
REQUIRED_PACKAGES+=(g++-mingw-w64-i686-posix python3-pefile lintian devscripts)
install_missing_packages
SOURCE_DATE_EPOCH=$(git -C "$PROJECT_DIR" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

dist=$PROJECT_DIR/dist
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
echo
echo "In $dist:"
(cd "$dist" && ls -l)
