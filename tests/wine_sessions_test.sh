#!/usr/bin/env bash
# Two copies of the program on one league folder from two Wine prefixes, each with its own Wine
# server, as two Windows sessions or two machines sharing the folder are: they share no mutex and
# no share modes, only the file system. While one holds the folder (hold_file.exe folder-lock), the
# other's switch must be refused, changing nothing; once it lets go, the switch goes ahead.
# Usage: wine_sessions_test.sh HOLD_FILE.exe SWITCH_DRIVER.exe PREFIX_A PREFIX_B
set -uo pipefail
hold_file=$1 driver=$2 prefix_a=$3 prefix_b=$4
command -v wine >/dev/null || { echo "Skipped: Wine is missing (scripts/test.sh installs it)."; exit 77; }
work=$(mktemp -d)
cleanup() {
  rm -f "$work/ready"
  WINEPREFIX=$prefix_a wineserver -k 2>/dev/null
  WINEPREFIX=$prefix_b wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export WINEDEBUG=-all
mkdir "$work/league"
head -c 3000 /dev/urandom >"$work/league/League.dat"
cp "$work/league/League.dat" "$work/original"
cd "$work/league" || exit 1
WINEPREFIX=$prefix_a wine "$hold_file" - "Z:${work//\//\\}\\ready" folder-lock &
for _ in $(seq 300); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || { echo "FAIL: the first copy never took the folder"; exit 1; }

failures=0
refused=$(WINEPREFIX=$prefix_b wine "$driver" 2>&1)
status=$?
[ $status -eq 1 ] && [[ $refused == *"in use by another copy of this program"* ]] ||
  { echo "FAIL: the second copy, in another Wine server, was not refused: status $status: $refused"; failures=1; }
cmp -s "$work/original" League.dat && [ ! -e MM_Temp.dat ] && [ ! -e "backup of League.dat" ] ||
  { echo "FAIL: the refused switch changed the folder: $(ls)"; failures=1; }

rm -f "$work/ready"
wait
switched=$(WINEPREFIX=$prefix_b wine "$driver" 2>&1 | tr -d "\r")
[ "$switched" = TurnedOff ] || { echo "FAIL: once let go, the switch said: $switched"; failures=1; }
[ "$(ls -A | sort | tr '\n' '|')" = "League.dat|MM_Temp.dat|backup of League.dat|" ] ||
  { echo "FAIL: after the switch the folder holds: $(ls -A)"; failures=1; }
((failures == 0)) && echo "refused while a copy under another Wine server held the folder (${refused%%:*}); switched once it let go"
exit $failures
