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
export NO_AT_BRIDGE=1
timeout 300 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  status=0
  python3 "$@" >&3 2>&3 || status=$?
  kill $wm 2>/dev/null || true
  exit $status
' idle "$top/bench/idle_cpu.py" 20 5 "velmora=$top/build/velmora" \
  "1.0.4 drawing=$top/build/bench/velmora-legacy-draw" </dev/null 3>&1 >/dev/null 2>/dev/null
