#!/usr/bin/env bash
# The Windows program's first backup where the system cannot refuse a writer: under Wine, a Linux
# process writes League.dat while the copy runs (strace holds back each write of the copy), as a
# program on another machine may write a league on a share. The backup must then be refused, with
# the changed-league message, leaving the folder as it stood; the next switch backs up the league
# as it now is.
# Usage: wine_backup_changed_test.sh SWITCH_DRIVER.exe WINEPREFIX
set -uo pipefail
driver=$1 prefix=$2
for tool in wine strace; do
  command -v "$tool" >/dev/null || { echo "Skipped: $tool is missing (scripts/test.sh installs it)."; exit 77; }
done
work=$(mktemp -d)
# No wineserver -k here: other tests run in the same prefix meanwhile, and it would end them too.
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
mkdir "$work/league"
cd "$work/league" || exit 1
head -c $((4 << 20)) /dev/urandom >League.dat
strace -f -qq -o /dev/null -P "$work/league/backup of League.dat.partial" -e trace=write \
  -e inject=write:delay_exit=300000 -- wine "$driver" >"$work/out" 2>&1 &
switch=$!
for _ in $(seq 300); do [ -e "backup of League.dat.partial" ] && break; sleep 0.1; done
[ -e "backup of League.dat.partial" ] || { echo "FAIL: the backup's copy never began: $(cat "$work/out")"; exit 1; }
# One byte before the copy's position and one after it.
printf 'A' | dd of=League.dat bs=1 seek=0 conv=notrunc status=none
printf 'Z' | dd of=League.dat bs=1 seek=$(((4 << 20) - 1)) conv=notrunc status=none
cp League.dat "$work/changed"
wait $switch
status=$?
failures=0
[ $status -eq 1 ] && grep -q 'was changed by another program' "$work/out" ||
  { echo "FAIL: status $status: $(tr -d '\r' <"$work/out")"; failures=1; }
[ "$(ls -A)" = League.dat ] || { echo "FAIL: the folder holds: $(ls -A | tr '\n' '|')"; failures=1; }
cmp -s League.dat "$work/changed" || { echo "FAIL: League.dat is not as the writer left it"; failures=1; }
again=$(wine "$driver" 2>&1 | tr -d '\r')
[ "$again" = TurnedOff ] || { echo "FAIL: the next switch said: $again"; failures=1; }
cmp -s "backup of League.dat" "$work/changed" || { echo "FAIL: the next backup is not the league as it now is"; failures=1; }
((failures == 0)) && echo "a league written during the copy: the backup refused, the folder as it stood; the next switch backed up the league as it is"
exit $failures
