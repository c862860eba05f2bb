#!/usr/bin/env bash
# The real desktop program in a private X session: Xvfb with openbox as its window manager
# (without one, Xvfb ignores every request to move or maximise a window), inside a private
# D-Bus session, on a fresh HOME. smoke.py drives it; the window's picture is kept in
# test-artifacts/desktop/.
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
# The session, its window manager and its D-Bus daemon end when the inner script returns;
# what they print goes to session.txt, the test's own lines (fd 3) to standard output.
timeout 300 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  status=0
  python3 "$0" "$1" "$2" >&3 2>&3 || status=$?
  kill $wm 2>/dev/null || true
  exit $status
' "$top/tests/desktop/smoke.py" "$bin" "$out" </dev/null 3>&1 >"$out/session.txt" 2>&1 || {
  status=$?
  [ $status -eq 124 ] && echo "desktop smoke: 0 passed, 1 failed (timed out)"
  exit $status
}
