#!/usr/bin/env bash
# The real desktop program under Xvfb: it starts, builds its library on a fresh HOME, loads
# its interface (which writes prefs.json through the page bridge), and draws its window.
# The screenshot is kept in test-artifacts/desktop/.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bin="$top/build/velmora"
if [ ! -x "$bin" ]; then
  echo "desktop smoke: build/velmora not built"; exit 1
fi
home=$(mktemp -d)
out="$top/test-artifacts/desktop"
mkdir -p "$out"
trap 'rm -rf "$home"' EXIT
export HOME="$home" NO_AT_BRIDGE=1
# Everything runs inside one private D-Bus session, which ends (and takes its daemon with
# it) when the inner script returns.
timeout 120 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
  "$0" >"$1/stdout.txt" 2>"$1/stderr.txt" &
  pid=$!
  for i in $(seq 1 60); do
    [ -f "$HOME/Velmora/Library/prefs.json" ] && break
    sleep 0.5
  done
  sleep 4
  import -window root "$1/window.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
' "$bin" "$out" </dev/null >/dev/null 2>&1
fail=0
for f in library.db content thumbs previews packages prefs.json; do
  [ -e "$home/Velmora/Library/$f" ] || { echo "desktop smoke: missing $f"; fail=1; }
done
[ -d "$home/Velmora/Inbox" ] || { echo "desktop smoke: missing Inbox"; fail=1; }
[ -s "$out/window.png" ] || { echo "desktop smoke: no screenshot"; fail=1; }
[ -s "$out/stdout.txt" ] && { echo "desktop smoke: the program wrote to standard output"; fail=1; }
if [ $fail -eq 0 ]; then echo "desktop smoke: 1 passed, 0 failed"; else echo "desktop smoke: 0 passed, 1 failed"; exit 1; fi
