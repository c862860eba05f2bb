#!/usr/bin/env bash
# The real desktop program in a private X session (session.sh) on a fresh HOME; smoke.py
# drives it. The window's picture is kept in test-artifacts/desktop/.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$("$top/scripts/build-dir")/velmora"
if [ ! -x "$bin" ]; then
  echo "desktop smoke: $bin not built"; exit 1
fi
home=$(mktemp -d)
out="$top/test-artifacts/desktop"
mkdir -p "$out"
trap 'rm -rf "$home"' EXIT
status=0
HOME="$home" "$top/tests/desktop/session.sh" "$out/session.txt" python3 "$top/tests/desktop/smoke.py" "$bin" "$out" ||
  status=$?
[ $status -eq 124 ] && echo "desktop smoke: 0 passed, 1 failed (timed out)"
exit $status
