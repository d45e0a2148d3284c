#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native suites (then the fault suite's
# table), and the league layer's suites cross-built for Windows and run under Wine.
set -euo pipefail
source "$(dirname "$0")/common.sh"
REQUIRED_PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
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

echo
echo "The league layer for Windows, cross-built with mingw-w64 and run under Wine:"
windows_build=$BUILD_DIR-windows
cmake -S "$PROJECT_DIR" -B "$windows_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMMS_BUILD_WINDOW=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$PROJECT_DIR/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$windows_build" -j2
WINEPREFIX=$windows_build/wine-prefix WINEDEBUG=-all \
  ctest --test-dir "$windows_build" --output-on-failure || status=$?
exit "$status"
