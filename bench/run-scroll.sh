#!/usr/bin/env bash
# Scrolling the clients overview at 1,000 and 10,000 clients in Chromium with software
# rendering: the median frame time beside scrolling a static page of the same names, in
# the same run (bench/ui-bench.mjs scroll). Targets: 20 ms and 1.2 x the static page.
# Extra arguments go to ui-bench.mjs (--rounds N). Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
VELMORA_BUILD=$(scripts/build-dir)
export VELMORA_BUILD
for need in "$VELMORA_BUILD/tests/velmora-testhost" ui/dist/index.html ui/node_modules/playwright-core /usr/bin/chromium; do
  [ -e "$need" ] || { echo "run-scroll: $need is missing; build first (make build)" >&2; exit 1; }
done
exec node bench/ui-bench.mjs scroll "$@"
