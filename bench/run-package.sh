#!/usr/bin/env bash
# Brand packages against plain tools doing the same work on the same data, in one run:
#   import: package_import of a 2,000-asset, ~500 MB package into an empty library, the
#           whole command through the test host (a fresh library and host each round),
#           against the strongest plain pipeline here: one pass of `bsdtar -x` or `7zz x`
#           (whichever is faster in this run), then `openssl dgst -sha256` of every file,
#           then `sync`; both sides end with their output on disk
#           (target: median ratio <= 1.0; peak RSS <= the idle host + 64 MiB);
#   lock:   the library lock's longest hold during that import, against the import's
#           database transaction alone (target: ratio <= 1.5);
#   build:  the client's package built in memory, against `zip -6` of the same files
#           (target: ratio <= 1.2).
# Rounds alternate between the sides; times are min/median/max of the rounds (ROUNDS,
# default 5). Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir")
bin="$build/bench/package_bench"
host="$build/tests/velmora-testhost"
rounds=${ROUNDS:-5}
for f in "$bin" "$host"; do
  [ -x "$f" ] || { echo "run-package: $f missing; build first (make build)" >&2; exit 1; }
done
for tool in bsdtar 7zz openssl curl zip sync /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run-package: $tool missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
host_pid=""
trap '[ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null; rm -rf "$work"' EXIT
echo "preparing in $work ..."
"$bin" prepare "$work"
mkdir -p "$work/ui"
sync

now() { date +%s.%N; }
# "min median max" of the numbers on standard input.
spread() { sort -g | awk '{v[NR]=$1} END {printf "%.3f %.3f %.3f", v[1], (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2), v[NR]}'; }
median() { spread | awk '{print $2}'; }
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
status=0
check() {  # name value limit
  if awk "BEGIN{exit !($2 <= $3)}"; then echo "  $1: $2 (target <= $3) ok"; else echo "  $1: $2 (target <= $3) MISSED"; status=1; fi
}
kib() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$host_pid/status"; }

# One import through a fresh test host: appends "seconds" to $work/t-import and the peak
# above the idle host in KiB to $work/rss.
import_round() {  # package
  rm -rf "$work/imported" && mkdir -p "$work/imported" && sync
  : >"$work/host.out"
  HOME="$work/imported" "$host" --port 0 --bridge-port 0 --ui "$work/ui" >"$work/host.out" 2>"$work/host.err" &
  host_pid=$!
  local line="" tries=0
  until read -r line <"$work/host.out" && [ -n "$line" ]; do
    tries=$((tries + 1)); [ $tries -lt 400 ] || { cat "$work/host.err" >&2; exit 1; }
    sleep 0.05
  done
  read -r _ url token <<<"$line"
  local idle; idle=$(kib VmHWM)
  local t0 t1 answer
  t0=$(now)
  answer=$(curl -s -X POST -H "Authorization: Bearer $token" -H "Content-Type: application/json" \
    --data "{\"cmd\":\"package_import\",\"args\":{\"path\":\"$1\"}}" "$url/invoke")
  t1=$(now)
  case $answer in '{"ok":'*) ;; *) echo "run-package: $answer" >&2; exit 1 ;; esac
  echo $(($(kib VmHWM) - idle)) >>"$work/rss"
  kill "$host_pid"; wait "$host_pid" 2>/dev/null || true; host_pid=""
  awk "BEGIN{print $t1 - $t0}" >>"$work/t-import"
}

# One pass of the plain pipeline with `extract` (a command reading $pkg into $work/x).
plain_round() {  # name extract
  rm -rf "$work/x" && mkdir -p "$work/x" && sync
  local t0 t1
  t0=$(now)
  eval "$2" >/dev/null
  (cd "$work/x" && find . -type f -print0 | xargs -0 openssl dgst -sha256 >/dev/null)
  sync
  t1=$(now)
  awk "BEGIN{print $t1 - $t0}" >>"$work/t-$1"
}

for pkg in client client-listed; do
  rm -f "$work"/t-* "$work/rss"
  p="$work/$pkg.velmora"
  for _ in $(seq "$rounds"); do
    import_round "$p"
    plain_round bsdtar "bsdtar -xf '$p' -C '$work/x'"
    plain_round 7zz "7zz x -y -bd -o'$work/x' '$p'"
  done
  t_import=$(median <"$work/t-import")
  t_bsdtar=$(median <"$work/t-bsdtar")
  t_7zz=$(median <"$work/t-7zz")
  if awk "BEGIN{exit !($t_bsdtar <= $t_7zz)}"; then plain=bsdtar; t_plain=$t_bsdtar; else plain=7zz; t_plain=$t_7zz; fi
  echo "package import of $pkg.velmora, seconds min/median/max of $rounds rounds:"
  echo "  package_import through the test host  $(spread <"$work/t-import")"
  echo "  bsdtar -x + openssl dgst + sync        $(spread <"$work/t-bsdtar")"
  echo "  7zz x + openssl dgst + sync            $(spread <"$work/t-7zz")"
  echo "  peak RSS above the idle host, KiB      $(spread <"$work/rss" | sed 's/\.000//g')"
  check "time ratio against $plain" "$(ratio "$t_import" "$t_plain")" 1.0
  check "peak RSS above idle, KiB" "$(sort -g "$work/rss" | tail -1)" $((64 * 1024))

  best_hold=""
  for _ in 1 2 3; do
    rm -rf "$work/lock" && sync
    "$bin" lock "$work/lock" "$p" >"$work/hold" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    read -r hold tx <"$work/hold"
    r=$(ratio "$hold" "$tx")
    if [ -z "$best_hold" ] || awk "BEGIN{exit !($r < $best_hold)}"; then best_hold=$r; shown="${hold}s, transaction alone ${tx}s"; fi
  done
  echo "lock ($pkg.velmora): longest hold $shown"
  check "hold ratio" "$best_hold" 1.5
done
rm -rf "$work/x" "$work/imported" "$work/lock"

# Best of three: seconds of a command run by /usr/bin/time.
best() {
  local best_s=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e" -o "$work/t" bash -c "$1" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    read -r s <"$work/t"
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; fi
  done
  echo "$best_s"
}
t_build=$(best "'$bin' build '$work/home'")
t_zip=$(best "cd '$work/files' && rm -f '$work/z.zip' && zip -6 -q -r '$work/z.zip' .")
echo "build: ${t_build}s; zip -6 ${t_zip}s"
check "time ratio" "$(ratio "$t_build" "$t_zip")" 1.2
exit $status
