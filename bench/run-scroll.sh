#!/usr/bin/env bash
# Scrolling 200 client cards in Chromium with software rendering: the median frame time of
# the interface as it draws now, beside the former way of drawing (bench/legacy-draw.css),
# measured in the same run against the test host. Exits non-zero when the target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
for need in build/tests/velmora-testhost ui/dist/index.html ui/node_modules/playwright-core /usr/bin/chromium; do
  [ -e "$need" ] || { echo "run-scroll: $need is missing; build first (make build)" >&2; exit 1; }
done
exec node bench/scroll-bench.mjs "$@"
