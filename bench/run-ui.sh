#!/usr/bin/env bash
# The interface at 1,000 and 10,000 clients in Chromium against static pages of the same
# names: the fully painted overview and the renderer's memory, a search keystroke to its
# drawn results, and the logo tab of a client with 5,000 logos (bench/ui-bench.mjs).
# Extra arguments go to ui-bench.mjs (--rounds N). Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
VELMORA_BUILD=$(scripts/build-dir)
export VELMORA_BUILD
for need in "$VELMORA_BUILD/tests/velmora-testhost" ui/dist/index.html ui/node_modules/playwright-core /usr/bin/chromium; do
  [ -e "$need" ] || { echo "run-ui: $need is missing; build first (make build)" >&2; exit 1; }
done
exec node bench/ui-bench.mjs paint search logos "$@"
