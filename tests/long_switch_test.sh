#!/usr/bin/env bash
# A long first backup in the Linux window: the copy is slowed to a few MB/s (strace holds back each
# chunk), and while it runs the window must answer within a second (asked for its texts
# through the accessibility bus, which its own event loop answers), show how far the copy is, and
# take no key, click or close; the switch then happens once and the window shows "Finished!". Also
# that the window, of a fixed size, offers no maximize.
# Usage: long_switch_test.sh PROGRAM
set -uo pipefail
program=$(realpath "$1")
for tool in Xvfb xdotool xprop strace openbox dbus-run-session /usr/libexec/at-spi-bus-launcher; do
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
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb 1024x768x24 || exit 1
export HOME=$work/home XDG_RUNTIME_DIR=$work/run WORK=$work PROGRAM=$program
export TESTS=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# A 1 MiB league with its manager-mode bytes set; held back 0.3 s each, the copy's chunks shrink to
# their smallest, 64 KiB: about 5 s in all. An answer may wait for one chunk, so the limit is the hold with a
# margin that a loaded machine keeps.
export HOLD_US=300000 LIMIT=1.0
mkdir "$work/league"
head -c $((1 << 20)) /dev/urandom >"$work/league/League.dat"
printf '\x4d\x01\x00\xff\x7e' | dd of="$work/league/League.dat" bs=1 seek=1060 conv=notrunc status=none
cp "$work/league/League.dat" "$work/original"

dbus-run-session -- bash -uo pipefail -c '
source "$TESTS/window_manager.sh"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
start_openbox "$WORK/openbox.log" || exit 1
cd "$WORK/league"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 strace -f -qq -o /dev/null \
  -e inject=copy_file_range:delay_exit=$HOLD_US "$PROGRAM" &
tracer=$!
# However the test ends, the program goes with it: a failed check never leaves it waiting for a key.
trap "kill \$tracer \${program:-} \$window_manager 2>/dev/null" EXIT
window=$(focus_window "Turn Off Manager Mode?") || exit 1
program=$(xdotool getwindowpid "$window")
# A window of fixed size offers no maximize: neither the function nor the frame button.
read -r _ functions decorations _ <<<"$(xprop -id "$window" _MOTIF_WM_HINTS | sed -n "s/.*= //p" | tr -d ,)"
if (((${functions:-0x10} & 0x10) || (${decorations:-0x40} & 0x40))); then
  echo "FAIL: the window offers maximize (_MOTIF_WM_HINTS functions $functions, decorations $decorations)"
  exit 1
fi
/usr/bin/python3 - <<PYTHON
import os, subprocess, sys, time
sys.path.insert(0, os.environ["TESTS"])
from window_controls import controls, text_of as name
import pyatspi

top, bottom, button = controls()
x, y, width, height = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
button = [str(x + width // 2), str(y + height // 2)]
subprocess.run(["xdotool", "key", "Return"], check=True)
slowest, progress, tries = 0.0, [], 0
start = time.time()
while not name(top).startswith("Finished!"):
    asked = time.time()
    text = name(bottom)
    slowest = max(slowest, time.time() - asked)
    if text.startswith("Copying") and text not in progress:
        progress.append(text)
    if progress and tries == 0:  # Escape, Return, the close control and a click on the button
        subprocess.run(["xdotool", "key", "Escape", "Return", "alt+F4",
                        "mousemove", *button, "click", "1"], timeout=10)
        tries += 1
    if time.time() - start > 30:
        sys.exit(f"FAIL: the switch never finished; the lower label says {bottom.name!r}")
    time.sleep(0.1)
failures = []
# A chunk holds the window for the hold and the copy; without the loop between chunks an answer
# would wait for the whole copy, several seconds.
if slowest > $LIMIT:
    failures.append(f"the window took {slowest:.2f} s to answer (limit $LIMIT s)")
if len(progress) < 2:
    failures.append(f"progress shown: {progress}")
if tries == 0:
    failures.append("no key or click was tried during the copy")
if bottom.name != "":
    failures.append(f"the lower label still says {bottom.name!r}")
print(f"answered within {slowest * 1000:.0f} ms throughout; progress shown: {progress[0]} ... {progress[-1]}"
      if not failures else "FAIL: " + "; ".join(failures))
sys.exit(1 if failures else 0)
PYTHON
status=$?
if ((status != 0)); then
  if ! kill -0 "$tracer" 2>/dev/null; then
    wait "$tracer"
    echo "the program ended with status $?"
  fi
  exit $status
fi
sleep 1 # the window stays: no key, click or close of the switch ended it
if ! kill -0 "$program" 2>/dev/null; then
  echo "FAIL: the program ended during or right after the switch"
  exit 1
fi
xdotool key Return
for _ in $(seq 100); do kill -0 "$tracer" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tracer" 2>/dev/null && { echo "FAIL: Return after the switch did not end the program"; exit 1; }
wait "$tracer"
ended=$?
[ "$ended" -eq 0 ] || { echo "FAIL: ended with status $ended"; exit 1; }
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
