#!/usr/bin/env bash
# The first backup on a very slow disk, as a cheap USB stick or a share over a poor link is: an ext4
# file system on a loop device whose reads and writes the block-I/O cgroup throttles to 256 KB/s.
# While the copy runs, the Linux window must answer every question within a second (asked for its
# texts through the accessibility bus, which its own event loop answers), so that no desktop offers
# to force it to quit; then the switch must be whole.
# Usage: slow_disk_test.sh PROGRAM
set -uo pipefail
program=$(realpath "$1")
skip() {
  echo "Skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "a loop device and the block-I/O cgroup take root."
for tool in Xvfb xdotool xprop openbox dbus-run-session mkfs.ext4 losetup /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "$tool" >/dev/null ||
    skip "$tool is missing (scripts/test.sh installs it)."
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing (scripts/test.sh installs it)."
cgroups=/sys/fs/cgroup/blkio
[ -w "$cgroups/blkio.throttle.write_bps_device" ] ||
  skip "no block-I/O cgroup (version 1) to throttle a disk with here."

work=$(mktemp -d)
xvfb= loop= group=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  mountpoint -q "$work/disk" && umount "$work/disk"
  [ -n "$loop" ] && losetup -d "$loop"
  [ -n "$group" ] && rmdir "$group" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The disk: 32 MiB of ext4 on a loop device without the host's page cache behind it (direct I/O),
# throttled to 256 KB/s both ways for the processes of a cgroup of the test's own.
truncate -s 32M "$work/disk.img"
PATH=$PATH:/usr/sbin:/sbin mkfs.ext4 -q "$work/disk.img" || skip "cannot make an ext4 file system here."
loop=$(losetup -f --show --direct-io=on "$work/disk.img" 2>/dev/null) ||
  loop=$(losetup -f --show "$work/disk.img") || { loop=; skip "no loop device here."; }
mkdir "$work/disk" && mount "$loop" "$work/disk" || skip "cannot mount a loop device here."
group=$cgroups/mms-slow-disk-$$
mkdir "$group" || { group=; skip "cannot make a block-I/O cgroup here."; }
device=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
echo "$device 262144" >"$group/blkio.throttle.write_bps_device"
echo "$device 262144" >"$group/blkio.throttle.read_bps_device"

# A 2 MiB league: eight seconds at that speed.
mkdir "$work/disk/league"
head -c $((2 << 20)) /dev/urandom >"$work/original"
printf '\x4d\x01\x00\xff\x7e' | dd of="$work/original" bs=1 seek=1060 conv=notrunc status=none
cp "$work/original" "$work/disk/league/League.dat"
sync
echo 3 >/proc/sys/vm/drop_caches

source "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb 1024x768x24 || exit 1
export HOME=$work/home XDG_RUNTIME_DIR=$work/run WORK=$work PROGRAM=$program GROUP=$group
export TESTS=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- bash -uo pipefail -c '
source "$TESTS/window_manager.sh"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
start_openbox "$WORK/openbox.log" || exit 1
cd "$WORK/disk/league"
# The program alone in the slow cgroup.
(echo $BASHPID >"$GROUP/cgroup.procs" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$PROGRAM") &
program=$!
trap "kill \$program \$window_manager 2>/dev/null; wait \$program 2>/dev/null" EXIT
window=$(focus_window "Turn Off Manager Mode?") || exit 1
/usr/bin/python3 - <<PYTHON
import os, subprocess, sys, time
sys.path.insert(0, os.environ["TESTS"])
from window_controls import controls, text_of as name

top, bottom, _ = controls()
subprocess.run(["xdotool", "key", "Return"], check=True)
answers, start = [], time.time()
while True:
    asked = time.time()
    finished = name(top).startswith("Finished!")
    answers.append(time.time() - asked)
    if finished:
        break
    if time.time() - start > 120:
        sys.exit("FAIL: the switch never finished")
    time.sleep(0.2)
took = time.time() - start
slow = [a for a in answers if a > 1.0]
print(f"the switch took {took:.1f} s; {len(answers)} questions, the slowest answered in {max(answers):.2f} s")
if took < 3:
    sys.exit("FAIL: the disk was not slow: the test shows nothing")
if slow:
    sys.exit(f"FAIL: {len(slow)} answers took over a second: " + ", ".join(f"{a:.1f} s" for a in slow))
PYTHON
'
status=$?
cmp -s <(head -c 1060 "$work/original") <(head -c 1060 "$work/disk/league/League.dat") &&
  [ "$(od -An -tx1 -j1060 -N5 "$work/disk/league/League.dat" | tr -d " ")" = 0000000000 ] ||
  { echo "FAIL: the league is not switched off"; status=1; }
cmp -s "$work/original" "$work/disk/league/backup of League.dat" || { echo "FAIL: the backup is not whole"; status=1; }
exit $status
