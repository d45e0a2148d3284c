#!/usr/bin/env bash
# The Windows program when another program (the game started meanwhile) opens League.dat in the
# middle of a switch, after the switch has read what it needs and before it opens the league for
# writing. strace stops the switch just after it lets go of the file it read; a Windows process in
# the same Wine server then holds League.dat, sharing as a game does; the switch goes on. Its write
# must be refused as in use, and the five bytes stay in the league or in MM_Temp.dat: the league
# as it was, the side file as it was, and nothing made but a first backup already placed.
# Usage: wine_taken_mid_switch_test.sh SWITCH_DRIVER.exe HOLD_FILE.exe WINEPREFIX
set -uo pipefail
driver=$1 hold_file=$2 prefix=$3
for tool in wine strace; do
  command -v "$tool" >/dev/null || { echo "Skipped: $tool is missing (scripts/test.sh installs it)."; exit 77; }
done
work=$(mktemp -d)
# No wineserver -k here: other tests run in the same prefix meanwhile, and it would end them too.
cleanup() {
  rm -f "$work/ready" "$work/keeping"
  [ -n "${switch:-}" ] && kill -CONT "$switch" 2>/dev/null
  wait
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
# The Wine server, and the services the first program starts with it, must not be children of a
# traced switch, which strace would stop with it: a Windows process started here first keeps them
# up for the whole test.
touch "$work/keep"
wine "$hold_file" "Z:${work//\//\\}\\keep" "Z:${work//\//\\}\\keeping" read-write </dev/null >/dev/null 2>&1 &
for _ in $(seq 600); do [ -e "$work/keeping" ] && break; sleep 0.1; done
[ -e "$work/keeping" ] || { echo "FAIL: Wine did not start"; exit 1; }

# One row: what the folder holds, the file whose nth close stops the switch, the holder's sharing.
# "off" is a league with manager mode on; "on" is the folder after a switch off.
run_case() {
  local what=$1 start=$2 file=$3 nth=$4 sharing=$5
  local folder=$work/league
  rm -rf "$folder" "$work/before" "$work/trace" "$work/ready"
  mkdir "$folder" "$work/before"
  (
    cd "$folder" || exit 1
    head -c 300000 /dev/urandom >League.dat
    [ "$start" = off-with-backup ] && cp League.dat "backup of League.dat"
    [ "$start" = on ] && { wine "$driver" >/dev/null 2>&1 || exit 1; }
    exit 0
  ) || { echo "FAIL: $what: the folder could not be made"; return 1; }
  cp -p "$folder"/* "$work/before/"

  cd "$folder" || return 1
  strace -f -qq -o "$work/trace" -P "$folder/$file" -e trace=close \
    -e inject=close:signal=STOP:when="$nth" -- wine "$driver" >"$work/out" 2>&1 &
  local tracer=$! stopped=
  for _ in $(seq 300); do
    stopped=$(awk '/stopped by SIGSTOP/ {print $1; exit}' "$work/trace" 2>/dev/null)
    [ -n "$stopped" ] && break
    kill -0 $tracer 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$stopped" ]; then
    wait $tracer
    echo "FAIL: $what: the switch never reached close #$nth of $file: $(tr -d '\r' <"$work/out")"
    cd "$work" && return 1
  fi
  switch=$stopped
  wine "$hold_file" League.dat "Z:${work//\//\\}\\ready" "$sharing" &
  local holder=$!
  for _ in $(seq 300); do [ -e "$work/ready" ] && break; sleep 0.1; done
  kill -CONT "$switch"
  switch=
  wait $tracer
  local status=$?
  local failures=0
  [ -e "$work/ready" ] || { echo "FAIL: $what: the other program could not open League.dat"; failures=1; }
  rm -f "$work/ready"
  wait $holder

  [ $status -eq 1 ] && grep -q '"League.dat" is in use by another program' "$work/out" ||
    { echo "FAIL: $what: status $status: $(tr -d '\r' <"$work/out")"; failures=1; }
  local name expected
  expected=$(ls -A "$work/before" | tr '\n' '|')
  # A first backup placed before the league was taken stays.
  [ "$nth" = 2 ] && [ "$start" = off ] && expected="League.dat|backup of League.dat|"
  [ "$(ls -A | tr '\n' '|')" = "$expected" ] ||
    { echo "FAIL: $what: the folder holds $(ls -A | tr '\n' '|') for $expected"; failures=1; }
  for name in "$work/before"/*; do
    cmp -s "$name" "${name##*/}" || { echo "FAIL: $what: ${name##*/} changed"; failures=1; }
  done
  [ -e "backup of League.dat" ] && ! cmp -s "backup of League.dat" "$work/before/League.dat" &&
    [ ! -e "$work/before/backup of League.dat" ] &&
    { echo "FAIL: $what: the backup is not the league"; failures=1; }
  cd "$work" || return 1
  ((failures == 0)) && echo "$what | refused as in use | the folder as it stood"
  return $failures
}

failures=0
echo "another program opens League.dat | the switch | the folder"
for sharing in read-write none; do
  run_case "switch off (first backup), after the head's read, game shares $sharing" off League.dat 1 "$sharing" || failures=1
  run_case "switch off (first backup), after the backup's copy, game shares $sharing" off League.dat 2 "$sharing" || failures=1
  run_case "switch off (backup there), after the head's read, game shares $sharing" off-with-backup League.dat 1 "$sharing" || failures=1
  run_case "switch on, after the side file's read, game shares $sharing" on MM_Temp.dat 1 "$sharing" || failures=1
done
exit $failures
