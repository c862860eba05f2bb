#!/usr/bin/env bash
# Brand packages against plain tools doing the same work on the same data, in one run:
#   import  package_import of a 2,000-asset, ~500 MB package into an empty library, against
#           `unzip -t` of the package plus `sha256sum` of its extracted members
#           (target: ratio <= 1.3; peak RSS <= largest member + 64 MiB);
#   build   the client's package built in memory, against `zip -6` of the same files
#           (target: ratio <= 1.2).
# Each command runs three times; the best time counts. Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bench/package_bench"
[ -x "$bin" ] || { echo "run-package: $bin missing; build first (make build)" >&2; exit 1; }
for tool in unzip zip sha256sum /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "run-package: $tool missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "preparing in $work ..."
"$bin" prepare "$work"
largest=$(cat "$work/largest")
unzip -q "$work/client.velmora" -d "$work/extracted"
members=$(cd "$work/extracted" && find . -type f | sort)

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

for pkg in client client-listed; do
  setup="rm -rf '$work/dst'"
  read -r t_import rss < <(best "'$bin' import '$work/dst' '$work/$pkg.velmora'")
  setup=""
  read -r t_unzip _ < <(best "unzip -tq '$work/$pkg.velmora'")
  read -r t_sha _ < <(best "cd '$work/extracted' && sha256sum $(echo $members | tr '\n' ' ')")
  base=$(awk "BEGIN{print $t_unzip + $t_sha}")
  limit_kib=$(( largest / 1024 + 64 * 1024 ))
  echo "import ($pkg.velmora): ${t_import}s; unzip -t ${t_unzip}s + sha256sum ${t_sha}s = ${base}s; peak RSS ${rss} KiB"
  check "time ratio" "$(ratio "$t_import" "$base")" 1.3
  check "peak RSS KiB (largest member $((largest / 1024)) KiB + 64 MiB)" "$rss" "$limit_kib"
done

setup=""
read -r t_build _ < <(best "'$bin' build '$work/home'")
read -r t_zip _ < <(best "cd '$work/files' && rm -f '$work/z.zip' && zip -6 -q -r '$work/z.zip' .")
echo "build: ${t_build}s; zip -6 ${t_zip}s"
check "time ratio" "$(ratio "$t_build" "$t_zip")" 1.2
exit $status
