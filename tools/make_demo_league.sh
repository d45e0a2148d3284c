#!/usr/bin/env bash
# Makes a league folder for trying the program out: a League.dat of made-up bytes (no data from any
# real game) with non-zero manager-mode bytes at offset 1060. An existing one is kept, so that a
# second run switches it back.
set -euo pipefail
folder=$1
mkdir -p "$folder"
league="$folder/League.dat"
[ -e "$league" ] && exit 0
{ yes 'synthetic league data ' || true; } | head -c 65536 >"$league"
printf '\x4d\x4d\x01\x02\x03' | dd of="$league" bs=1 seek=1060 conv=notrunc status=none
