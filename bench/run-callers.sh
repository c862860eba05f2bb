#!/usr/bin/env bash
# Sixteen callers of a mixed command set through the test host while an import loops
# (bench/callers_bench of the build folder): calls per second and theme_get's latency, beside plain
# SQLite doing the same statements from sixteen connections in the same run
# (target: theme_get p99 <= 50 ms). With OTHER_TESTHOST (another build's
# velmora-testhost), its rounds run between ours on a library of its own.
# ROUNDS (default 5) rounds of SECONDS_PER_ROUND (default 10) seconds. With FLUSH_DELAY_US, the
# whole run (both test hosts and the plain SQLite yardstick) has the build's bench/slow_flush.so
# preloaded, which holds every fsync, fdatasync and syncfs that many microseconds before it runs
# (0: loaded, no delay): the figures of a disk whose flush is slow. It also counts them, and the
# bench shows each test host's flushes per small write. Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir")
bin="$build/bench/callers_bench"
[ -x "$bin" ] || { echo "run-callers: $bin missing; build first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${FLUSH_DELAY_US:-}" ]; then
  shim="$build/bench/slow_flush.so"
  [ -f "$shim" ] || { echo "run-callers: $shim missing; build first (make build)" >&2; exit 1; }
  export FLUSH_DELAY_US LD_PRELOAD="$shim${LD_PRELOAD:+:$LD_PRELOAD}" SLOW_FLUSH_COUNT="$work/flushes"
fi
"$bin" "$work" "${ROUNDS:-5}" "${SECONDS_PER_ROUND:-10}" ${OTHER_TESTHOST:+"$OTHER_TESTHOST"}
