#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_missing_packages
build_project
ctest --test-dir "$BUILD_DIR" --output-on-failure -j2
