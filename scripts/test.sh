#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then prints the fault suite's table.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_missing_packages
build_project

table="$BUILD_DIR/tests/fault_table.txt"
rm -f "$table"
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 || status=$?

if [ -f "$table" ]; then
  echo
  echo "Faults injected with strace into every file step of a switch, and kills on entry to each:"
  {
    echo "path | run | calls found | faults injected | kills | invariant violations | false successes | temporaries left behind"
    sort "$table"
  } | awk -F ' [|] ' '{ printf "%-8s %-35s %11s %15s %6s %20s %15s  %s\n", $1, $2, $3, $4, $5, $6, $7, $8 }'
fi
exit "$status"
