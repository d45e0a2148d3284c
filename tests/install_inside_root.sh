#!/bin/sh
# Run inside a minimal Debian 12 or 13 root by install_test.sh: installs the .deb with apt-get as a player
# would, then switches a league off and on with the installed program on a virtual display, driving
# its window with the keyboard, and checks the files after each switch; opens leagues with gio as a
# file manager does; and checks what apt brings for Wayland and which fonts the error box uses.
# Usage: install_inside_root.sh DEB
set -eu
deb=$1
export DEBIAN_FRONTEND=noninteractive
# What a Wayland-only desktop needs comes with the package where apt installs recommendations, as it
# does unless told not to (this root's apt was told not to, by mmdebstrap: the install below brings
# only the package's dependencies).
apt-get install -s -o APT::Install-Recommends=true "$deb" >/tmp/apt-recommends.log 2>&1 ||
  { cat /tmp/apt-recommends.log; exit 1; }
grep -q '^Inst qt6-wayland ' /tmp/apt-recommends.log ||
  { echo "apt would not install qt6-wayland with the package"; exit 1; }
echo "apt installs qt6-wayland with the package where it installs recommendations"
apt-get install -y -q "$deb" >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }
echo "installed: $(dpkg-query -W -f '${Package} ${Version}' manager-mode-switch)"
for file in /usr/bin/manager-mode-switch /usr/share/man/man1/manager-mode-switch.1.gz \
  /usr/share/applications/manager-mode-switch.desktop \
  /usr/share/mime/packages/manager-mode-switch.xml \
  /usr/share/icons/hicolor/scalable/apps/manager-mode-switch.svg \
  /usr/share/doc/manager-mode-switch/copyright; do
  [ -f "$file" ] || { echo "missing after install: $file"; exit 1; }
done

folder="/root/My league"
mkdir -p "$folder"
cd "$folder"
head -c 4000 /dev/urandom >League.dat
printf '\021\042\063\104\125' | dd of=League.dat bs=1 seek=1060 conv=notrunc status=none
cp League.dat /root/original.dat
printf '\021\042\063\104\125' >/root/mode.dat
cp League.dat /root/off.dat
head -c 5 /dev/zero | dd of=/root/off.dat bs=1 seek=1060 conv=notrunc status=none

# The server picks a free display and writes its number to the file on descriptor 3.
display_file=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$display_file"' EXIT
i=0
until [ -s "$display_file" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "Xvfb did not start"; exit 1; }; sleep 0.1
done
export DISPLAY=:$(head -n 1 "$display_file")
i=0
until xdotool getmouselocation >/dev/null 2>&1; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "Xvfb did not answer on $DISPLAY"; exit 1; }; sleep 0.1
done

# Starts the program, waits for its window titled $1, presses Return to switch, waits until the file
# test in the other arguments holds, presses Return on "Exit" and checks that it ends with status 0.
switch() {
  title=$1
  shift
  manager-mode-switch 2>/dev/null &
  program=$!
  window=$(timeout 30 xdotool search --sync --name "$title" | head -n 1)
  [ -n "$window" ] || { echo "no window titled '$title'"; exit 1; }
  xdotool windowfocus --sync "$window" key Return
  i=0
  until test "$@"; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "the switch did not happen: '$title'"; exit 1; }
    sleep 0.1
  done
  sleep 0.7 # longer than a double-click, which the window would take for a second press
  xdotool key Return
  wait "$program" || { echo "the program ended with status $?"; exit 1; }
}

switch "Turn Off Manager Mode" -f MM_Temp.dat
cmp League.dat /root/off.dat
cmp MM_Temp.dat /root/mode.dat
cmp "backup of League.dat" /root/original.dat
echo "switched off: League.dat cleared at 1060..1064, MM_Temp.dat and the backup as they should be"

switch "Turn On Manager Mode" ! -f MM_Temp.dat
cmp League.dat /root/original.dat
cmp "backup of League.dat" /root/original.dat
[ "$(ls)" = "$(printf 'League.dat\nbackup of League.dat')" ] || { echo "left in the folder: $(ls)"; exit 1; }
echo "switched on: League.dat as it was, MM_Temp.dat gone, the backup kept"

# Opened from a file manager's side, as `gio open` does on a double-click: the package's MIME type
# takes League.dat in any case, and the desktop entry starts the program in the very folder of the
# league, a folder whose name ends in a newline too (beside one without it, which a stripped name
# would reach instead).
export XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
newline=$(printf '\nx')
newline=${newline%x}
mkdir -p "/root/names/trailing newline$newline" "/root/names/trailing newline" /root/names/upper \
  /root/names/lower
for folder in "/root/names/trailing newline$newline" "/root/names/trailing newline"; do
  head -c 2000 /dev/zero >"$folder/League.dat"
done
head -c 2000 /dev/zero >/root/names/upper/LEAGUE.DAT
head -c 2000 /dev/zero >/root/names/lower/league.dat
for league in "/root/names/trailing newline$newline/League.dat" /root/names/upper/LEAGUE.DAT \
  /root/names/lower/league.dat; do
  type=$(gio info -a standard::content-type "$league" | sed -n 's/.*content-type: //p')
  [ "$type" = application/x-manager-mode-league ] || { echo "$league has the type '$type'"; exit 1; }
  gio open "$league"
  window=$(timeout 30 xdotool search --sync --name 'Turn Off Manager Mode' | head -n 1)
  [ -n "$window" ] || { echo "no window for $league"; exit 1; }
  pid=$(xdotool getwindowpid "$window")
  [ "/proc/$pid/cwd" -ef "${league%/*}" ] ||
    { echo "opened $league, the program runs in $(readlink "/proc/$pid/cwd")"; exit 1; }
  kill "$pid"
  i=0
  while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "the program did not end"; exit 1; }; sleep 0.1
  done
done
echo "opened with gio: League.dat in a folder whose name ends in a newline, LEAGUE.DAT and league.dat, each in its own folder"

# The error box, with only the fonts the package depends on (no recommendations installed): drawn
# in a sans-serif face, never a monospace one. The font files the program opens tell which faces Qt
# drew or measured text with (the box was seen drawn in Liberation Sans: docs/reliability.md).
mkdir /root/short
cd /root/short
head -c 1000 /dev/urandom >League.dat
strace -f -qq -e trace=openat -o /tmp/fonts.log manager-mode-switch 2>/dev/null &
program=$!
window=$(timeout 30 xdotool search --sync --name 'Turn Off Manager Mode' | head -n 1)
[ -n "$window" ] || { echo "no window for the short league"; exit 1; }
xdotool windowfocus --sync "$window" key Return
box=$(timeout 30 xdotool search --sync --name '^Manager Mode Switch$' | head -n 1)
[ -n "$box" ] || { echo "no error box for a league too short"; exit 1; }
sleep 1 # drawn
kill "$(xdotool getwindowpid "$box")"
{ wait "$program"; } 2>/dev/null || true # strace ends with its program, which was killed
fonts=$(grep -o '/usr/share/fonts/[^"]*\.[ot]tf' /tmp/fonts.log | sort -u | tr '\n' ' ')
case $fonts in
*Mono*) echo "a monospace font was opened, to draw or to measure text: $fonts"; exit 1 ;;
esac
case $fonts in
*LiberationSans-Regular*) ;;
*) echo "the error box's text was not drawn in Liberation Sans: $fonts"; exit 1 ;;
esac
echo "the error box drawn in Liberation Sans, no monospace font opened: $fonts"
