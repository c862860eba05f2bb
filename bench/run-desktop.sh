#!/usr/bin/env bash
# The desktop program's start to a drawn page and the resident memory of its process tree,
# against static-view (a minimal WebKitGTK program showing one static page), side by side
# under Xvfb. Targets: 1.5 x and 1.3 x static-view. ROUNDS (default 3) as the first argument.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir")
for bin in "$build/velmora" "$build/bench/static-view"; do
  [ -x "$bin" ] || { echo "run-desktop: $bin missing; build first (make build)" >&2; exit 1; }
done
SESSION_SECONDS=1800 "$top/tests/desktop/session.sh" /dev/null python3 "$top/bench/desktop_bench.py" start "${1:-3}" \
  "$build/velmora" "$build/bench/static-view"
