#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program in the league folder given, or in a demo
# league folder made of synthetic data. Without a display it runs the window on a virtual one (Xvfb)
# and saves a screenshot of it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
install_missing_packages
# Only the program and the screenshot tool: the tests need packages the run does not install.
build_project manager-mode-switch grab_screen >/dev/null

program="$BUILD_DIR/app/manager-mode-switch"
if (($#)); then
  folder=$(cd "$1" && pwd)
else
  folder="$BUILD_DIR/demo league"
  "$PROJECT_DIR/tools/make_demo_league.sh" "$folder"
  echo "No folder given: using the demo league in \"$folder\"."
fi
cd "$folder"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

echo "No display is available, so the window runs on a virtual display (Xvfb) and is shown as a"
echo "screenshot instead; it cannot be clicked there."
source "$PROJECT_DIR/scripts/xvfb.sh"
start_xvfb 480x400x24
# Qt wants a private runtime folder; a bare virtual display has none. One made here goes afterwards.
runtime=
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  runtime=$(mktemp -d)
  export XDG_RUNTIME_DIR=$runtime
fi
trap 'kill $xvfb 2>/dev/null; [ -z "$runtime" ] || rm -rf "$runtime"' EXIT
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
"$program" &
app=$!
sleep 2
screenshot="$BUILD_DIR/screenshot.png"
"$BUILD_DIR/tools/grab_screen" "$screenshot"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "Screenshot of the window: $screenshot"
