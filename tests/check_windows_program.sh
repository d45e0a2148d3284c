#!/usr/bin/env bash
# Checks what the Windows program must be as a file, so that it starts on every Windows from 7 on
# without anything installed beside it:
#   - a 32-bit (i386) GUI-subsystem program;
#   - importing only DLLs Windows always takes from System32 (no Common Controls, which the program
#     loads itself once the DLL search is limited; no libgcc or libstdc++ DLL, which Windows would
#     look for in the league folder), and none of the DPI functions newer than Windows 7 (those are
#     looked up at run time);
#   - hardened: relocatable with its relocations (ASLR), no executable data, no SEH handlers, aware
#     of terminal servers, no section both writable and executable, and a load configuration whose
#     DependentLoadFlags keeps the program's own imports to System32; where it still has its
#     symbols, built with the stack protector and fortified functions;
#   - declaring Windows 7 (6.1) as its oldest system and subsystem version;
#   - at most 1 MiB once stripped;
#   - a manifest asking for no execution level, and no "setup", "install", "update" or "patch" in
#     its texts (Windows would take it for an installer and ask for administrator rights).
# Given the players' guide too, checks that it has Windows line endings (CRLF) throughout.
# Usage: check_windows_program.sh PROGRAM.exe [READ-ME-FIRST.txt]
set -euo pipefail
program=$1 guide=${2:-}
objdump=i686-w64-mingw32-objdump
strip=i686-w64-mingw32-strip
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

headers=$($objdump -p "$program")
grep -q '^Magic.*010b' <<<"$headers" || fail "not a 32-bit (PE32) program"
grep -qE '^Subsystem\s+00000002' <<<"$headers" || fail "not a GUI-subsystem program"

allowed='^(KERNEL32|USER32|GDI32|msvcrt|ADVAPI32)\.dll$'
while read -r dll; do
  grep -qiE "$allowed" <<<"$dll" || fail "imports $dll, which is not a DLL Windows always takes from System32"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
for newer in GetDpiForWindow GetDpiForSystem AdjustWindowRectExForDpi SetProcessDpiAwarenessContext \
  SetThreadDpiAwarenessContext EnableNonClientDpiScaling GetSystemMetricsForDpi GetDpiForMonitor \
  SetProcessDpiAwareness; do
  grep -qE "^\s+[0-9a-f]+\s+[0-9]+\s+$newer\$" <<<"$headers" &&
    fail "imports $newer, which Windows 7 lacks: the program would not start there"
done

# The PE headers, read with pefile: each line it prints is a failure.
problems=$(/usr/bin/python3 - "$program" <<'PYTHON'
import sys
import pefile

pe = pefile.PE(sys.argv[1])
flags = pe.OPTIONAL_HEADER.DllCharacteristics
for name, bit in [("DYNAMIC_BASE", 0x40), ("NX_COMPAT", 0x100), ("NO_SEH", 0x400),
                  ("TERMINAL_SERVER_AWARE", 0x8000)]:
    if not flags & bit:
        print(f"not {name}")
directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
if directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]].Size == 0:
    print("no relocations: Windows cannot move it (no ASLR)")
for section in pe.sections:
    if section.Characteristics & 0x80000000 and section.Characteristics & 0x20000000:
        name = section.Name.rstrip(b"\0").decode()
        print(f"section {name} is both writable and executable")
header = pe.OPTIONAL_HEADER
for what, version in [("system", (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion)),
                      ("subsystem", (header.MajorSubsystemVersion, header.MinorSubsystemVersion))]:
    if version != (6, 1):
        print(f"declares {what} version {version[0]}.{version[1]}, not 6.1 (Windows 7)")
config = getattr(pe, "DIRECTORY_ENTRY_LOAD_CONFIG", None)
if config is None:
    print("no load configuration")
else:
    # DependentLoadFlags: the word at 0x36 of the 32-bit load configuration, read there because
    # pefile's name for it changed (Reserved1 until 2023, DependentLoadFlags since).
    rva = directories[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]].VirtualAddress
    if config.struct.Size < 0x38 or pe.get_word_at_rva(rva + 0x36) != 0x800:
        print("DependentLoadFlags is not LOAD_LIBRARY_SEARCH_SYSTEM32 (0x800)")
PYTHON
) || fail "could not read its PE headers"
while read -r problem; do
  [ -z "$problem" ] || fail "$problem"
done <<<"$problems"
symbols=$(i686-w64-mingw32-nm "$program" 2>/dev/null || true)
if [ -n "$symbols" ]; then
  grep -q ' ___stack_chk_fail$' <<<"$symbols" || fail "not built with the stack protector"
  # Fortified calls end in __chk_fail when they find an overflow; which checked functions are left
  # as calls (___memcpy_chk and the like) depends on the mingw-w64 release.
  grep -qE ' ___(chk_fail|[a-z0-9_]+_chk)$' <<<"$symbols" || fail "not built with _FORTIFY_SOURCE"
fi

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
if [ -n "$guide" ]; then
  bare=$(/usr/bin/python3 -c 'import re, sys; print(len(re.findall(rb"(?<!\r)\n", open(sys.argv[1], "rb").read())))' "$guide")
  ((bare == 0)) || fail "$(basename "$guide") has $bare bare LF line ending(s), not CRLF"
fi
((failures == 0)) && echo "$(basename "$program"): 32-bit GUI, system DLLs only, hardened, $size bytes stripped"
exit $((failures > 0))
