#!/usr/bin/env bash
# Runs a command in a private X session: Xvfb (1400x900) with openbox as its window manager
# (without one, Xvfb ignores every request to move or maximise a window), inside a private
# D-Bus session. The session, its window manager and its D-Bus daemon end with the command.
#   session.sh LOG COMMAND [ARG...]
# The command's own output goes to standard output and error, what the session's daemons
# print to LOG. Exits with the command's status, 124 when SESSION_SECONDS (default 300)
# were not enough.
set -euo pipefail
log=$1
shift
export NO_AT_BRIDGE=1
exec 3>&1 4>&2
timeout "${SESSION_SECONDS:-300}" xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  status=0
  "$@" >&3 2>&4 || status=$?
  kill $wm 2>/dev/null || true
  exit $status
' session "$@" </dev/null >"$log" 2>&1
