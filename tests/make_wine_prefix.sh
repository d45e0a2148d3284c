#!/usr/bin/env bash
# Makes a 32-bit Wine prefix for the Windows suites at the given DPI (its LogPixels), once, and
# starts its Wine server for the suites, kept running until end_wine_server.sh ends it.
# Usage: make_wine_prefix.sh PREFIX DPI
set -euo pipefail
prefix=$1 dpi=$2
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
if [ ! -f "$prefix/.made-at-$dpi-dpi-v2" ]; then
  rm -rf "$prefix"
  wineboot --init >/dev/null 2>&1
  # Wine's own fonts (fonts-wine: MS Sans Serif, Tahoma...), which Debian's Wine does not put in a
  # new prefix by itself.
  if [ -d /usr/share/wine/fonts ]; then
    ln -sf /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
  fi
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  # No window manager runs on the tests' virtual display: windows unmanaged by one, or Wine waits
  # two seconds for it at every window's end.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver --wait
  touch "$prefix/.made-at-$dpi-dpi-v2"
fi
# A Wine server ends three seconds after its last program; a program that starts just then may meet
# it closing ("wine client error:0: recvmsg: Connection reset by peer") and fail before it runs.
# The suites start hundreds of Wine programs one after another, so one server runs throughout,
# with the prefix's own programs (services, desktop) started here, apart from the suites' output:
# started by a suite's first program, they would hold its output open until the server ends.
wineserver --kill 2>/dev/null || true
wineserver --persistent </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
