#!/usr/bin/env bash
# Runs the end-to-end tests of the interface: Node's own test runner drives Debian's
# Chromium (playwright-core from ui/node_modules) against velmora-testhost, one host with a
# temporary HOME per test. Expects a built test host and interface (`make test` builds
# both). Screenshots land in test-artifacts/e2e/. Extra arguments go to `node --test`.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
VELMORA_BUILD=$(scripts/build-dir)
export VELMORA_BUILD
for need in "$VELMORA_BUILD/tests/velmora-testhost" ui/dist/index.html adobe/after-effects-cep/panel.js ui/node_modules/playwright-core /usr/bin/chromium; do
  if [ ! -e "$need" ]; then
    echo "e2e: $need is missing (make test builds and installs everything)" >&2
    exit 1
  fi
done
rm -rf test-artifacts/e2e
mkdir -p test-artifacts/e2e
exec node --test --test-concurrency=3 --test-timeout=90000 "$@" tests/e2e/*.test.mjs
