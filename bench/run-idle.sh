#!/usr/bin/env bash
# Idle CPU of the desktop program (and all its processes) left alone on the empty overview,
# measured from the moment its page is drawn: over the first 30 s and over the 30 s after,
# beside static-view (a minimal WebKitGTK program showing one static page) in the same run.
# Targets: 2 % and 0.5 % of one core. ROUNDS (default 3) as the first argument.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir")
for bin in "$build/velmora" "$build/bench/static-view"; do
  [ -x "$bin" ] || { echo "run-idle: $bin missing; build first (make build)" >&2; exit 1; }
done
SESSION_SECONDS=1800 "$top/tests/desktop/session.sh" /dev/null python3 "$top/bench/desktop_bench.py" idle "${1:-3}" \
  "$build/velmora" "$build/bench/static-view"
