#!/usr/bin/env bash
# Ends the Wine server that make_wine_prefix.sh left running for the suites.
# Usage: end_wine_server.sh PREFIX
set -uo pipefail
export WINEPREFIX=$1
wineserver --kill 2>/dev/null
wineserver --wait 2>/dev/null
exit 0
