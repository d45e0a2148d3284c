#!/usr/bin/env bash
# A League.dat on a network place that KDE cannot mount, opened as KDE's file manager opens it:
# `kioclient5 exec` on its ftp:// address, with the package's MIME type and desktop entry registered.
# KIO downloads the league into its cache (kioexec/krun/<pid>_<n>) and starts the program there.
# The program must say that this is a download, not the league, and switch nothing: the window's
# title is "file not found", its lower line gives the reason, its one button is Exit, and the
# league on the FTP server (python3-pyftpdlib on 127.0.0.1) stays as it was, with nothing beside it.
# Usage: kio_test.sh PROGRAM_DIR PACKAGING_DIR
set -uo pipefail
program_dir=$(cd "$1" && pwd) packaging=$(cd "$2" && pwd)
skip() {
  echo "Skipped: $*"
  exit 77
}
for tool in kioclient5 Xvfb xdotool dbus-daemon update-mime-database \
  update-desktop-database /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/test.sh installs it)."
done
# kioclient5 is KDE Frameworks 5's (Debian 12) or a name of KDE Frameworks 6's kioclient (Debian
# 13), which reads the service database that kbuildsycoca6 builds.
if ldd "$(command -v kioclient5)" | grep -q libKF6; then sycoca=kbuildsycoca6; else sycoca=kbuildsycoca5; fi
command -v "$sycoca" >/dev/null || skip "$sycoca is missing (scripts/test.sh installs it)."
for module in pyftpdlib pyatspi; do
  /usr/bin/python3 -c "import $module" 2>/dev/null ||
    skip "python3-$module is missing (scripts/test.sh installs it)."
done

work=$(mktemp -d)
ftp_pid= dbus_pid= xvfb= kio_pid=
cleanup() {
  for pid in $kio_pid $ftp_pid $dbus_pid $xvfb; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# A desktop of the test's own: its home, its data folders with the package's files registered (for
# KDE too: its service database), and the program on PATH as the package puts it there. A Plasma
# session names its menu by XDG_MENU_PREFIX; this desktop uses the menu KDE's frameworks install.
export HOME=$work/home XDG_DATA_HOME=$work/share XDG_DATA_DIRS=/usr/share
export XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/run
export PATH="$program_dir:$PATH" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TESTS=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$HOME" "$XDG_DATA_HOME/mime/packages" "$XDG_DATA_HOME/applications" && mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$packaging/manager-mode-switch.xml" "$XDG_DATA_HOME/mime/packages/"
update-mime-database "$XDG_DATA_HOME/mime"
cp "$packaging/manager-mode-switch.desktop" "$XDG_DATA_HOME/applications/"
update-desktop-database "$XDG_DATA_HOME/applications"
[ -f /etc/xdg/menus/applications.menu ] || export XDG_MENU_PREFIX=kf5-
"$sycoca" --noincremental >"$work/sycoca.log" 2>&1 || fail "$sycoca: $(tail -n 3 "$work/sycoca.log")"

# The network place: an FTP server for anyone, writable, on a free port.
mkdir -p "$work/server/league"
head -c 20000 /dev/urandom >"$work/original"
printf '\x4d\x01\x00\xff\x7e' | dd of="$work/original" bs=1 seek=1060 conv=notrunc status=none
cp "$work/original" "$work/server/league/League.dat"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -w -d "$work/server" >"$work/ftp.log" 2>&1 &
ftp_pid=$!
for _ in $(seq 50); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done

started=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 </dev/null 2>/dev/null) ||
  skip "no D-Bus session daemon could be started."
export DBUS_SESSION_BUS_ADDRESS=${started%%$'\n'*}
dbus_pid=${started##*$'\n'}
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
source "$TESTS/../scripts/xvfb.sh"
start_xvfb 800x600x24 || fail "Xvfb did not start"

kioclient5 exec "ftp://127.0.0.1:$port/league/League.dat" >"$work/kioclient.log" 2>&1 &
kio_pid=$!
window=$(timeout 60 xdotool search --sync --name '^file not found$' | head -n 1)
if [ -z "$window" ]; then
  titles=$(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|')
  fail "no window titled 'file not found' (windows: $titles; KIO said: $(tail -n 3 "$work/kioclient.log"))"
fi
pid=$(xdotool getwindowpid "$window")
folder=$(readlink "/proc/$pid/cwd")
[[ $folder == "$XDG_CACHE_HOME"/kioexec/krun/* ]] || fail "the program runs in $folder, not in KIO's download folder"

# The reason on the lower line, then Exit, through the accessibility bus.
/usr/bin/python3 - <<'PYTHON' || exit 1
import os, sys
sys.path.insert(0, os.environ["TESTS"])
from window_controls import controls, text_of

_, lower, button = controls()
reason = text_of(lower)
if "This League.dat is a download from a network place, not the league itself" not in reason:
    sys.exit(f"FAIL: the lower line says {reason!r}")
if text_of(button) != "Exit":
    sys.exit(f"FAIL: the button says {text_of(button)!r}")
button.queryAction().doAction(0)
PYTHON
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Exit did not end the program"
# kioexec ends once the program has, uploading nothing that did not change.
for _ in $(seq 100); do kill -0 "$kio_pid" 2>/dev/null || break; sleep 0.1; done

cmp -s "$work/original" "$work/server/league/League.dat" || fail "League.dat on the server changed"
[ "$(ls -A "$work/server/league")" = League.dat ] ||
  fail "beside the league on the server: $(ls -A "$work/server/league" | tr '\n' ' ')"
echo "ftp:// opened through KIO: the program, started in KIO's download, said so and switched nothing"
