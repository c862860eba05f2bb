#!/usr/bin/env bash
# idle: the desktop program on the empty overview under Xvfb, left alone for 20 s, uses at
# most 5% of one core (the program and its web processes together). Printed beside
# velmora-legacy-draw, the same program drawing its glow layer and cards as version 1.0.4
# did (bench/legacy-draw.css), measured in the same run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
for bin in "$top/build/velmora" "$top/build/bench/velmora-legacy-draw"; do
  [ -x "$bin" ] || { echo "run-idle: $bin missing; build first (make build)" >&2; exit 1; }
done
"$top/tests/desktop/session.sh" /dev/null python3 "$top/bench/idle_cpu.py" 20 5 \
  "velmora=$top/build/velmora" "1.0.4 drawing=$top/build/bench/velmora-legacy-draw"
