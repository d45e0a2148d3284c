#!/usr/bin/env bash
# A long first backup in the Linux window: the copy is slowed to a few MB/s (strace holds back each
# chunk), and while it runs the window must answer within half a second (asked for its texts
# through the accessibility bus, which its own event loop answers), show how far the copy is, and
# take no key, click or close; the switch then happens once and the window shows "Finished!".
# Usage: long_switch_test.sh PROGRAM
set -uo pipefail
program=$(realpath "$1")
for tool in Xvfb xdotool strace openbox dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is missing (scripts/test.sh installs it)."
    exit 77
  fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "Skipped: python3-pyatspi is missing (scripts/test.sh installs it)."
  exit 77
fi

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb 1024x768x24 || exit 1
export HOME=$work/home XDG_RUNTIME_DIR=$work/run WORK=$work PROGRAM=$program
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# A 12 MiB league with its manager-mode bytes set; the copy goes in chunks of 1 MiB, each held
# back 0.3 s: seconds in all.
mkdir "$work/league"
head -c $((12 << 20)) /dev/urandom >"$work/league/League.dat"
printf '\x4d\x01\x00\xff\x7e' | dd of="$work/league/League.dat" bs=1 seek=1060 conv=notrunc status=none
cp "$work/league/League.dat" "$work/original"

dbus-run-session -- bash -uo pipefail -c '
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
openbox >/dev/null 2>&1 &
cd "$WORK/league"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 strace -f -qq -o /dev/null \
  -e inject=copy_file_range:delay_exit=300000 "$PROGRAM" &
program=$!
/usr/bin/python3 - <<PYTHON
import subprocess, sys, time
import pyatspi

def find(role, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "manager-mode-switch":
                found = pyatspi.findAllDescendants(app, lambda a: a.getRole() == role)
                if found:
                    return found
        time.sleep(0.1)
    sys.exit("FAIL: the window never appeared on the accessibility bus")

labels = find(pyatspi.ROLE_LABEL)
top, bottom = labels[0], labels[1]
time.sleep(1)  # the window takes the focus
subprocess.run(["xdotool", "key", "Return"], check=True)
slowest, progress, tries = 0.0, [], 0
start = time.time()
while not top.name.startswith("Finished!"):
    asked = time.time()
    text = bottom.name
    slowest = max(slowest, time.time() - asked)
    if text.startswith("Copying") and text not in progress:
        progress.append(text)
    if progress and tries < 2:  # Escape, Return, the close control and a click, while it runs
        subprocess.run(["xdotool", "key", "Escape", "Return", "alt+F4", "click", "1"])
        tries += 1
    if time.time() - start > 30:
        sys.exit("FAIL: the switch never finished")
    time.sleep(0.1)
failures = []
if slowest > 0.5:
    failures.append(f"the window took {slowest:.2f} s to answer")
if len(progress) < 2:
    failures.append(f"progress shown: {progress}")
if bottom.name != "":
    failures.append(f"the lower label still says {bottom.name!r}")
print(f"answered within {slowest * 1000:.0f} ms throughout; progress shown: {progress[0]} ... {progress[-1]}"
      if not failures else "; ".join(failures))
sys.exit(1 if failures else 0)
PYTHON
status=$?
sleep 1 # the window stays: no key, click or close of the switch ended it
if ! kill -0 "$program" 2>/dev/null; then
  echo "FAIL: the program ended during or right after the switch"
  exit 1
fi
xdotool key Return
wait "$program"
ended=$?
[ "$ended" -eq 0 ] || { echo "FAIL: ended with status $ended"; exit 1; }
exit $status
'
status=$?
# Switched once: the league cleared, the side file and the backup as they should be.
cmp -s <(head -c 1060 "$work/original") <(head -c 1060 "$work/league/League.dat") &&
  [ "$(od -An -tx1 -j1060 -N5 "$work/league/League.dat" | tr -d " ")" = 0000000000 ] ||
  { echo "FAIL: the league is not switched off"; status=1; }
cmp -s "$work/original" "$work/league/backup of League.dat" || { echo "FAIL: the backup is not whole"; status=1; }
[ "$(od -An -tx1 "$work/league/MM_Temp.dat" | tr -d " ")" = 4d0100ff7e ] ||
  { echo "FAIL: MM_Temp.dat is wrong"; status=1; }
exit $status
