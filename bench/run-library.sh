#!/usr/bin/env bash
# The library's commands at scale, each on a freshly generated library:
#   search and list   search_global and clients_list against the sqlite3 tool on the same
#                     file (10,000 clients, 200,000 assets, 50,000 colours; target: ratio <= 1.2)
#   start-up          the test host from the start of its process to its first answered
#                     command, at 1,000 clients / 5,500 content files and at 100,000 clients /
#                     550,000 content files (targets: <= 1 s, and <= 1.5 x the small library)
#   library_info      through the test host at 550,000 content files, against sqlite3's two
#                     counts plus `du -sb` (target: ratio <= 1.2), and a search issued while
#                     it runs (target: <= 50 ms)
# Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$("$top/scripts/build-dir")/bench/library_bench"
[ -x "$bin" ] || { echo "run-library: $bin missing; build first (make build)" >&2; exit 1; }
for tool in sqlite3 du; do
  command -v "$tool" >/dev/null || { echo "run-library: the $tool tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
echo "generating library in $work ..."
"$bin" generate "$work/home"
"$bin" run "$work/home" || status=1
rm -rf "$work/home"

echo "generating libraries of 1,000 and 100,000 clients (5 assets each) in $work ..."
"$bin" generate "$work/clients-1k" 1000 5 5500
"$bin" generate "$work/clients-100k" 100000 5 550000
sync
"$bin" startup "$work/clients-1k" "$work/clients-100k" 7 || status=1
"$bin" info "$work/clients-100k" 7 || status=1
exit $status
