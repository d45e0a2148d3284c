#!/usr/bin/env bash
# Installs the .deb where it will be installed: makes a minimal clean Debian 12 root, then a Debian
# 13 one (mmdebstrap --variant=minbase, with only a virtual display, a keyboard driver, what a
# desktop has to open a file from a file manager (gio, the MIME database, desktop-file-utils) and
# strace added), installs the package there with apt-get and uses it (install_inside_root.sh).
# Each root is made in a temporary folder and removed by mmdebstrap. Where the root cannot be made
# (no mmdebstrap, neither root nor sudo without a password, no network), it says why and skips
# (status 77). Usage: install_test.sh DEB
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
skip() {
  echo "Skipped: the package's install test cannot run on this machine: $*"
  exit 77
}
command -v mmdebstrap >/dev/null || skip "mmdebstrap is missing (scripts/test.sh installs it)."
# Making the root takes root (mmdebstrap --mode=root): a plain user's goes through sudo, as the
# test command's apt-get does, where sudo asks for no password.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null ||
    skip "making the root takes root (mmdebstrap --mode=root), and sudo here asks for a password."
  as_root=(sudo -n)
fi

cp "$deb" "$(dirname "$0")/install_inside_root.sh" "$work/"
package=$(basename "$deb")
# The test runs as a hook, while mmdebstrap has the root set up; the hook itself always succeeds and
# leaves the test's status outside the root, so that a failed test is told from a failed root.
# One .deb for both supported releases: it is installed into a root of each.
status=0
for release in "12 bookworm" "13 trixie"; do
  set -- $release
  number=$1 suite=$2
  rm -f "$work/status" "$work/test.log"
  "${as_root[@]}" mmdebstrap --mode=root --variant=minbase --include=xvfb,xauth,xdotool,libglib2.0-bin,shared-mime-info,desktop-file-utils,strace \
    --customize-hook="copy-in $work/$package $work/install_inside_root.sh /tmp" \
    --customize-hook="chroot \"\$1\" sh /tmp/install_inside_root.sh /tmp/$package \
      >$work/test.log 2>&1; echo \$? >$work/status" \
    "$suite" /dev/null >"$work/mmdebstrap.log" 2>&1 || true
  if [ ! -f "$work/status" ]; then
    tail -n 5 "$work/mmdebstrap.log"
    skip "mmdebstrap could not make a Debian $number root (its last words above)."
  fi
  echo "In a fresh Debian $number root:"
  sed 's/^/  /' "$work/test.log"
  [ "$(cat "$work/status")" -eq 0 ] || status=1
done
exit "$status"
