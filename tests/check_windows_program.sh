#!/usr/bin/env bash
# Checks what the Windows program must be as a file, so that it starts on every Windows from 7 on
# without anything installed beside it:
#   - a 32-bit (i386) GUI-subsystem program;
#   - importing only DLLs every Windows ships, and none of the DPI functions newer than Windows 7
#     (those are looked up at run time);
#   - at most 1 MiB once stripped;
#   - a manifest asking for no execution level, and no "setup", "install", "update" or "patch" in
#     its texts (Windows would take it for an installer and ask for administrator rights).
# Usage: check_windows_program.sh PROGRAM.exe
set -euo pipefail
program=$1
objdump=i686-w64-mingw32-objdump
strip=i686-w64-mingw32-strip
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$($objdump -p "$program")
grep -q '^Magic.*010b' <<<"$headers" || fail "not a 32-bit (PE32) program"
grep -qE '^Subsystem\s+00000002' <<<"$headers" || fail "not a GUI-subsystem program"

allowed='^(KERNEL32|USER32|GDI32|COMCTL32|msvcrt|ADVAPI32)\.dll$'
while read -r dll; do
  grep -qiE "$allowed" <<<"$dll" || fail "imports $dll, which not every Windows ships"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
for newer in GetDpiForWindow GetDpiForSystem AdjustWindowRectExForDpi SetProcessDpiAwarenessContext \
  SetThreadDpiAwarenessContext EnableNonClientDpiScaling GetSystemMetricsForDpi GetDpiForMonitor \
  SetProcessDpiAwareness; do
  grep -qE "^\s+[0-9a-f]+\s+[0-9]+\s+$newer\$" <<<"$headers" &&
    fail "imports $newer, which Windows 7 lacks: the program would not start there"
done

stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
$strip -o "$stripped" "$program"
size=$(stat -c %s "$stripped")
((size <= 1048576)) || fail "$size bytes stripped, more than 1 MiB"

texts=$( (strings -a "$program"; strings -a -el "$program") | tr 'A-Z' 'a-z')
grep -q 'requestedexecutionlevel' <<<"$texts" && fail "the manifest asks for an execution level"
grep -q 'permonitorv2' <<<"$texts" || fail "no per-monitor DPI awareness in the manifest"
grep -q 'microsoft.windows.common-controls' <<<"$texts" || fail "no Common Controls 6 in the manifest"
grep -q 'manager mode switch' <<<"$texts" || fail "no product name in the version resource"
for word in setup install update patch; do
  grep -qw "$word" <<<"$texts" && fail "\"$word\" in the program's texts: $(grep -w "$word" <<<"$texts" | head -n 3 | tr '\n' ' ')"
done
((failures == 0)) && echo "$(basename "$program"): 32-bit GUI, system DLLs only, $size bytes stripped"
exit $((failures > 0))
