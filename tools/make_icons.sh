#!/usr/bin/env bash
# Remakes the icon files in app/resources from manager-mode-switch.svg after a change to it: the
# Windows .ico (16 to 256 px) and the 48 px PNG. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../app/resources"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" manager-mode-switch.svg -o "$work/$size.png"
done
convert "$work"/{16,24,32,48,256}.png manager-mode-switch.ico
cp "$work/48.png" manager-mode-switch-48.png
