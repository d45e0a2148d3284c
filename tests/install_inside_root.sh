#!/bin/sh
# Run inside a minimal Debian 12 root by install_test.sh: installs the .deb with apt-get as a player
# would, then switches a league off and on with the installed program on a virtual display, driving
# its window with the keyboard, and checks the files after each switch. Usage: install_inside_root.sh DEB
set -eu
deb=$1
export DEBIAN_FRONTEND=noninteractive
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
