#!/usr/bin/env bash
# Brand packages against plain tools doing the same work on the same data, in one run:
#   import-package  package_import of a 2,000-asset, ~500 MB package into an empty library, against
#           `unzip -t` of the package, its extraction, `sha256sum` of the extracted
#           members and `sync`: both sides end with their output on disk
#           (target: ratio <= 1.3; peak RSS <= the same process idle + 64 MiB);
#   lock    the library lock's longest hold during that import, against the import's
#           database transaction alone (target: ratio <= 1.5);
#   build   the client's package built in memory, against `zip -6` of the same files
#           (target: ratio <= 1.2).
# Each command runs three times; the best time counts. Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/package_bench"
[ -x "$bin" ] || { echo "run-package: $bin missing; build first (make build)" >&2; exit 1; }
for tool in unzip zip sha256sum sync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run-package: $tool missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "preparing in $work ..."
"$bin" prepare "$work"
sync

# Best of three: "seconds peak_kib" of a command run by /usr/bin/time.
best() {
  local best_s="" best_m=""
  for _ in 1 2 3; do
    [ -n "${setup:-}" ] && eval "$setup"
    /usr/bin/time -f "%e %M" -o "$work/t" bash -c "$1" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    read -r s m < "$work/t"
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_m=$m; fi
  done
  echo "$best_s $best_m"
}
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
status=0
check() {  # name value limit
  if awk "BEGIN{exit !($2 <= $3)}"; then echo "  $1: $2 (target <= $3) ok"; else echo "  $1: $2 (target <= $3) MISSED"; status=1; fi
}

read -r _ idle < <(best "'$bin' idle '$work/idle'")
for pkg in client client-listed; do
  setup="rm -rf '$work/dst' && sync"
  read -r t_import rss < <(best "'$bin' import-package '$work/dst' '$work/$pkg.velmora'")
  setup="rm -rf '$work/x' && sync"
  plain="unzip -tq '$work/$pkg.velmora' && unzip -q '$work/$pkg.velmora' -d '$work/x' &&
         (cd '$work/x' && find . -type f -print0 | xargs -0 sha256sum) && sync"
  read -r t_plain _ < <(best "$plain")
  setup=""
  echo "package import of $pkg.velmora: ${t_import}s; unzip -t + extraction + sha256sum + sync ${t_plain}s;" \
       "peak RSS ${rss} KiB (idle ${idle} KiB)"
  check "time ratio" "$(ratio "$t_import" "$t_plain")" 1.3
  check "peak RSS above idle, KiB" "$((rss - idle))" $((64 * 1024))

  best_hold=""
  for _ in 1 2 3; do
    rm -rf "$work/lock" && sync
    "$bin" lock "$work/lock" "$work/$pkg.velmora" >"$work/hold" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    read -r hold tx < "$work/hold"
    r=$(ratio "$hold" "$tx")
    if [ -z "$best_hold" ] || awk "BEGIN{exit !($r < $best_hold)}"; then best_hold=$r; shown="${hold}s, transaction alone ${tx}s"; fi
  done
  echo "lock ($pkg.velmora): longest hold $shown"
  check "hold ratio" "$best_hold" 1.5
done
rm -rf "$work/x" "$work/dst" "$work/lock"

read -r t_build _ < <(best "'$bin' build '$work/home'")
read -r t_zip _ < <(best "cd '$work/files' && rm -f '$work/z.zip' && zip -6 -q -r '$work/z.zip' .")
echo "build: ${t_build}s; zip -6 ${t_zip}s"
check "time ratio" "$(ratio "$t_build" "$t_zip")" 1.2
exit $status
