#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from its SVG source (run after editing it;
# the PNGs are kept in git).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" cloud.velmora.app.svg -o "${size}x${size}/cloud.velmora.app.png"
done
