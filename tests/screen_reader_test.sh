#!/usr/bin/env bash
# The window with a real screen reader: Orca, on a virtual display with a window manager, a D-Bus
# session and the AT-SPI bus, as on a desktop. The program is started in league folders of each
# state and driven with keys as a blind player drives it; what Orca would say is read from its debug
# log ("SPEECH OUTPUT: ..."). Checks: the title, both instructions and the button on open; the
# finished text after Return, with no further key; the reason in a folder without a league; the
# error text in the error box; Escape ends the program with status 0 and the folder untouched.
# Usage: screen_reader_test.sh PROGRAM
set -uo pipefail
program=$(realpath "$1")
for tool in Xvfb xdotool xprop orca openbox script dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is missing (scripts/test.sh installs it)."
    exit 77
  fi
done

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/../scripts/xvfb.sh"
start_xvfb 1024x768x24 || exit 1
# Orca and the AT-SPI bus keep their settings and sockets here, not in the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
export WORK=$work PROGRAM=$program TESTS=$(cd "$(dirname "$0")" && pwd)

# Everything that needs the session bus runs inside it.
dbus-run-session -- bash -uo pipefail -c '
log=$WORK/orca.log
source "$TESTS/window_manager.sh"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
start_openbox "$WORK/openbox.log" || exit 1
# An Orca that has ended but is not yet reaped (a zombie, as a previous run of this test may leave
# for a moment) counts for a running one, and a new Orca would refuse to start beside it.
for _ in $(seq 100); do ps -C orca -o stat= | grep -q Z || break; sleep 0.1; done
# Orca writes its debug output through a terminal, so that each line reaches the log at once (to a
# plain file it writes in blocks); script(1) gives it one and copies it to the log as it comes.
script -qfc "orca --debug-file=/dev/tty -u $WORK/orca-prefs" "$log" >/dev/null 2>&1 </dev/null &
orca=$!
# script(1) and Orca go with the test, however it ends: Orca first, so that script(1), its parent,
# reaps it and ends. Killed the other way round, Orca would be left a zombie for a while, and the
# next Orca started (the next run of this test) would take it for a running one and refuse to start.
trap "pkill -f \"debug-file=/dev/tty -u $WORK\" 2>/dev/null
  for _ in \$(seq 50); do kill -0 \$orca 2>/dev/null || break; sleep 0.1; done
  kill \$orca \$window_manager 2>/dev/null; wait \$orca 2>/dev/null" EXIT
# Orca is ready once it has said so.
for _ in $(seq 300); do grep -q "SPEECH OUTPUT: .Screen reader on" "$log" 2>/dev/null && break; sleep 0.1; done
if ! grep -q "SPEECH OUTPUT: .Screen reader on" "$log" 2>/dev/null; then
  echo "Skipped: Orca did not start here: $(tail -n 3 "$log" 2>/dev/null)"
  exit 77
fi

failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }
# What Orca has said since the case began, one utterance per line.
said() { tail -n +"$from" "$log" | sed -n "s/^.*SPEECH OUTPUT: .\(.*\).{.established.*$/\1/p"; }
# Waits up to 15 s for Orca to say something that contains $1.
hears() {
  local _
  for _ in $(seq 150); do
    said | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "Orca never said \"$1\"; it said: $(said | tr "\n" "|")"
  return 1
}
# Starts the program in the folder $1 and waits for its window to take the focus: Orca names the
# focused button, "push button" (Orca 43) or "button" (Orca 48), at the end of what it says.
start() {
  local _
  # Orca 48 keeps something of a window of the program that has just gone: one opened again within
  # some seconds is read without its labels, and at first without its button (seen 5 and 12 s
  # after, not 30 s after). A player reopens the program after playing, not at once: so does the
  # test, past the first window.
  [ -z "${program:-}" ] || sleep 30
  case=$1 from=$(($(wc -l <"$log") + 1))
  (cd "$WORK/$1" && exec "$PROGRAM") &
  program=$!
  for _ in $(seq 150); do
    said | grep -qE "button\.?.?\$" && return 0
    sleep 0.1
  done
  fail "Orca never named the focused button; it said: $(said | tr "\n" "|")"
}
ends_with() {
  local status
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  kill "$program" 2>/dev/null && { fail "still running"; return; }
  wait "$program"
  status=$?
  [ "$status" -eq "$1" ] || fail "ended with status $status instead of $1"
}
snapshot() { (cd "$WORK/$1" && ls -l --time-style=+%s && md5sum -- * 2>/dev/null); }
league() { mkdir -p "$WORK/$1" && head -c "$2" /dev/urandom >"$WORK/$1/League.dat"; }

instructions="Before clicking the button below, you should exit QORM if it is running. Next, after this utility exits, you may then restart QORM. You should run this program again after you finish making edits in QORM, BEFORE continuing to play games."
backup="You might want to back up your league first before using this program just in case something goes wrong."

# Manager mode on: read on open, switched by Return, the finished text read, Return ends it.
league on 3000
start on
hears "Turn Off Manager Mode? dialog $instructions $backup"
xdotool key Return
hears "Finished! Now you can exit and go make those edits."
[ -f "$WORK/on/MM_Temp.dat" ] || fail "Return did not switch"
sleep 1 # longer than a double-click, as a player takes to hear it
xdotool key Return
ends_with 0

# Manager mode off: the same the other way; Escape ends it after the switch.
start on
hears "Turn On Manager Mode? dialog $instructions"
xdotool key Return
hears "Finished! Now you can restart QORM and continue playing in manager mode."
[ -f "$WORK/on/MM_Temp.dat" ] && fail "Return did not switch back"
xdotool key Escape
ends_with 0

# No league: the reason is read; Escape ends it and changes nothing.
mkdir "$WORK/empty"
start empty
hears "file not found dialog Can'"'"'t find the league.dat file. You MUST run this program from within the league folder or it won'"'"'t work."
xdotool key Escape
ends_with 0
[ -z "$(ls "$WORK/empty")" ] || fail "the folder changed: $(ls "$WORK/empty")"

# Escape before a switch: nothing changes.
league untouched 3000
before=$(snapshot untouched)
start untouched
hears "Turn Off Manager Mode? dialog"
xdotool key Escape
ends_with 0
[ "$(snapshot untouched)" = "$before" ] || fail "the folder changed"

# A failing switch: the error box is read whole; Return dismisses it and the program ends with 1.
league short 1499
start short
xdotool key Return
hears "Error 20001: \"League.dat\" is only 1,499 bytes long, but a league file holds at least 1,500 bytes."
xdotool key Return
ends_with 1

if ((failures)); then
  echo "What Orca said, in order:"
  from=1 said
  exit 1
fi
echo "Orca read the instructions on open, the finished texts after Return, the missing league'"'"'s reason and the error box; Escape ended the program."
'
