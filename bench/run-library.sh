#!/usr/bin/env bash
# Library command latency against the sqlite3 tool on the same generated library.
# Generates a fresh library (10,000 clients, 200,000 assets, 50,000 colours) in a temporary
# home, then prints per-query times and ratios; exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/library_bench"
[ -x "$bin" ] || { echo "run-library: $bin missing; build first (make build)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "run-library: the sqlite3 tool is missing (scripts/install-deps)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "generating library in $work ..."
"$bin" generate "$work/home"
"$bin" run "$work/home"
