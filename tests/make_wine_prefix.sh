#!/usr/bin/env bash
# Makes a 32-bit Wine prefix for the Windows suites at the given DPI (its LogPixels), once.
# Usage: make_wine_prefix.sh PREFIX DPI
set -euo pipefail
prefix=$1 dpi=$2
[ -f "$prefix/.made-at-$dpi-dpi-v2" ] && exit 0
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
wineboot --init >/dev/null 2>&1
# Wine's own fonts (fonts-wine: MS Sans Serif, Tahoma...), which Debian's Wine does not put in a new
# prefix by itself.
if [ -d /usr/share/wine/fonts ]; then
  ln -sf /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
fi
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
# No window manager runs on the tests' virtual display: windows unmanaged by one, or Wine waits two
# seconds for it at every window's end.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver --wait
touch "$prefix/.made-at-$dpi-dpi-v2"
