#!/usr/bin/env bash
# The window in a Wayland session without X: weston's headless backend, WAYLAND_DISPLAY set and no
# DISPLAY, as a Wayland-only desktop starts a program. The window is found through the
# accessibility bus and its button pressed there: a switch off, then a switch on, each ended with
# Exit; the league must come back byte for byte.
# Usage: wayland_test.sh PROGRAM
set -uo pipefail
program=$(realpath "$1")
skip() {
  echo "Skipped: $*"
  exit 77
}
for tool in weston dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/test.sh installs it)."
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "python3-pyatspi is missing (scripts/test.sh installs it)."
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  skip "qt6-wayland is missing (scripts/test.sh installs it; the .deb recommends it)."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY
export HOME=$work/home XDG_RUNTIME_DIR=$work/run WORK=$work PROGRAM=$program
export TESTS=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$HOME" "$work/league" && mkdir -m 700 "$XDG_RUNTIME_DIR"
head -c 3000 /dev/urandom >"$work/original"
printf '\x4d\x01\x00\xff\x7e' | dd of="$work/original" bs=1 seek=1060 conv=notrunc status=none
cp "$work/original" "$work/league/League.dat"

dbus-run-session -- bash -uo pipefail -c '
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
weston --backend=headless-backend.so --socket=mms-wayland --idle-time=0 >"$WORK/weston.log" 2>&1 &
weston=$!
trap "kill \$weston 2>/dev/null" EXIT
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/mms-wayland" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/mms-wayland" ] || { echo "FAIL: weston did not start: $(tail -n 3 "$WORK/weston.log")"; exit 1; }
export WAYLAND_DISPLAY=mms-wayland XDG_SESSION_TYPE=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
for finished in "Finished! Now you can exit" "Finished! Now you can restart"; do
  (cd "$WORK/league" && WAYLAND_DEBUG=1 exec "$PROGRAM") 2>"$WORK/program.log" &
  program=$!
  FINISHED=$finished /usr/bin/python3 - <<PYTHON || { kill \$program 2>/dev/null; cat "$WORK/program.log"; exit 1; }
import os, sys, time
sys.path.insert(0, os.environ["TESTS"])
from window_controls import controls, text_of

top, _, button = controls()
button.queryAction().doAction(0)
end = time.time() + 20
while not text_of(top).startswith(os.environ["FINISHED"]):
    if time.time() > end:
        sys.exit(f"FAIL: the switch did not finish; the window says {top.name!r}")
    time.sleep(0.1)
time.sleep(1)  # past a double-click, as a player would be
button.queryAction().doAction(0)  # Exit
PYTHON
  for _ in $(seq 100); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
  kill -0 $program 2>/dev/null && { echo "FAIL: Exit did not end the program"; kill $program; exit 1; }
  wait $program
  ended=$?
  [ $ended -eq 0 ] || { echo "FAIL: the program ended with status $ended: $(grep -v "^\\[" "$WORK/program.log")"; exit 1; }
  # How a Wayland window says it has a fixed size, and so nothing to maximize: its smallest and
  # largest sizes the same, as it last told them. (Where the compositor draws no title bar, as
  # weston and GNOME do not, Qt draws its own, which shows a maximize button whatever the window
  # says; Qt 6.8 tells the sizes again once its title bar is there, with the margins of the bar.)
  told=$(grep -oE "xdg_toplevel[@#][0-9]+\.set_(min|max)_size\([0-9]+, [0-9]+\)" "$WORK/program.log")
  smallest=$(grep "set_min_size" <<<"$told" | tail -n 1 | sed "s/.*(//")
  largest=$(grep "set_max_size" <<<"$told" | tail -n 1 | sed "s/.*(//")
  [ -n "$smallest" ] && [ "$smallest" = "$largest" ] && [ "$smallest" != "0, 0)" ] ||
    { echo "FAIL: the window does not tell the compositor that its size is fixed: $(tr "\n" " " <<<"$told")"; exit 1; }
done
'
status=$?
if ((status == 0)); then
  cmp -s "$work/original" "$work/league/League.dat" || { echo "FAIL: League.dat is not as it was"; status=1; }
  cmp -s "$work/original" "$work/league/backup of League.dat" || { echo "FAIL: the backup is not whole"; status=1; }
  [ -e "$work/league/MM_Temp.dat" ] && { echo "FAIL: MM_Temp.dat is still there"; status=1; }
fi
((status == 0)) && echo "under weston (Wayland, no DISPLAY): a window of fixed size for the compositor, switched off and on through the accessibility bus, byte for byte"
exit $status
