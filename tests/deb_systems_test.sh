#!/usr/bin/env bash
# README's words on where the .deb installs must be what its Depends decide: the newest Qt any of its
# libraries ask for is the one README names, and README says Ubuntu 22.04 (Qt 6.2) cannot install
# it whenever that Qt is newer than 6.2.
# Usage: deb_systems_test.sh PACKAGE.deb README.md
set -uo pipefail
deb=$1 readme=$2
depends=$(dpkg-deb -f "$deb" Depends) || { echo "FAIL: cannot read the package's Depends"; exit 1; }
qt=$(grep -o 'libqt6[a-z0-9]* (>= [0-9.]*)' <<<"$depends" | grep -o '6\.[0-9]*' | sort -V | tail -n 1)
[ -n "$qt" ] || { echo "FAIL: no Qt 6 version in Depends: $depends"; exit 1; }
failures=0
grep -q "needs Qt $qt or later" "$readme" ||
  { echo "FAIL: the package needs Qt $qt (Depends: $depends); README does not say \"needs Qt $qt or later\""; failures=1; }
if [ "$(printf '%s\n' 6.2 "$qt" | sort -V | tail -n 1)" != 6.2 ]; then
  grep -q "does not install on Ubuntu 22.04" "$readme" ||
    { echo "FAIL: Qt $qt is newer than Ubuntu 22.04's 6.2, and README does not say the package does not install there"; failures=1; }
fi
((failures == 0)) && echo "README names what the .deb's Depends decide: Qt $qt or later (so not Ubuntu 22.04)"
exit $failures
