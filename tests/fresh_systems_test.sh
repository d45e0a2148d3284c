#!/usr/bin/env bash
# The README's two commands as a newcomer meets them, on fresh systems of both supported Debian
# releases: in a fresh Debian 12 root, the run command on its first run; in a fresh Debian 13 root,
# the run command, then the test command, whose last line must say that every test that ran passed.
# Each root is made with mmdebstrap (minbase, with only certificates and git added) from the last
# commit's clone, used through chroot with the machine's /dev, /proc and /sys (FUSE, loop devices and
# the block-I/O cgroup for the tests), and removed afterwards. It takes root; run by CI's .ci/run.
# Usage: fresh_systems_test.sh PROJECT_DIR
set -uo pipefail
project=$(cd "$1" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "fresh_systems_test.sh makes and enters Debian roots: it takes root."; exit 1; }
command -v mmdebstrap >/dev/null || { echo "mmdebstrap is missing (scripts/test.sh installs it)."; exit 1; }
work=$(mktemp -d /var/tmp/fresh-systems.XXXXXX)
root=
unmount() {
  [ -n "$root" ] || return 0
  for mount in sys dev proc; do umount -R "$root/$mount" 2>/dev/null || umount -lR "$root/$mount" 2>/dev/null; done
}
trap 'unmount; rm -rf --one-file-system "$work"' EXIT
git clone -q "$project" "$work/source" || exit 1

# Makes a fresh root of Debian suite $1 in $work/$1 with the project in /root/project, and mounts
# what the tests need.
make_root() {
  root=$work/$1
  mmdebstrap --mode=root --variant=minbase --include=ca-certificates,git "$1" "$root" \
    >"$work/$1-mmdebstrap.log" 2>&1 || { tail -n 5 "$work/$1-mmdebstrap.log"; return 1; }
  cp -a "$work/source" "$root/root/project"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
}
# Runs the command $2 in the project inside the root, its output in $work/$1.log; says how it ended.
in_root() {
  chroot "$root" bash -c "cd /root/project && $2" >"$work/$1.log" 2>&1
}
# The end of a run command's output: the window shown, or its screenshot saved.
run_command_worked() {
  grep -q "Screenshot of the window: " "$work/$1.log" && [ -s "$root/root/project/build/screenshot.png" ]
}

status=0
make_root bookworm || exit 1
if in_root run12 "bash scripts/run.sh" && run_command_worked run12; then
  echo "Debian 12, fresh: the run command installed, built, made the demo league and showed the window"
else
  echo "FAILED: Debian 12, fresh: the run command:"; tail -n 20 "$work/run12.log"; status=1
fi
unmount; rm -rf --one-file-system "$root"; root=

make_root trixie || exit 1
if in_root run13 "bash scripts/run.sh" && run_command_worked run13; then
  echo "Debian 13, fresh: the run command installed, built, made the demo league and showed the window"
else
  echo "FAILED: Debian 13, fresh: the run command:"; tail -n 20 "$work/run13.log"; status=1
fi
in_root test13 "bash scripts/test.sh"
tested=$?
last=$(tail -n 1 "$work/test13.log")
if ((tested == 0)) && [[ $last == "Every test that ran passed;"* ]]; then
  echo "Debian 13, fresh: the test command: $last"
  grep '^Skipped' "$work/test13.log" | sed 's/^/  /'
else
  echo "FAILED: Debian 13, fresh: the test command (status $tested); its failures:"
  grep -E 'FAIL|\*\*\*Failed|Skipped' "$work/test13.log" | head -n 60
  echo "  $last"
  status=1
fi
exit "$status"
