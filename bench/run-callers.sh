#!/usr/bin/env bash
# Sixteen callers of a mixed command set through the test host while an import loops
# (bench/callers_bench of the build folder): calls per second and theme_get's latency, beside plain
# SQLite doing the same statements from sixteen connections in the same run
# (target: theme_get p99 <= 50 ms). With OTHER_TESTHOST (another build's
# velmora-testhost), its rounds run between ours on a library of its own.
# ROUNDS (default 5) rounds of SECONDS_PER_ROUND (default 10) seconds. With FLUSH_DELAY_US, the
# whole run (both test hosts and the plain SQLite yardstick) goes under strace, which holds every
# fsync, fdatasync and syncfs that many microseconds before it runs: the figures of a disk whose
# flush is slow. Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir")
bin="$build/bench/callers_bench"
[ -x "$bin" ] || { echo "run-callers: $bin missing; build first (make build)" >&2; exit 1; }
slow_disk=()
if [ -n "${FLUSH_DELAY_US:-}" ]; then
  command -v strace >/dev/null || { echo "run-callers: FLUSH_DELAY_US needs the strace tool (scripts/install-deps)" >&2; exit 1; }
  flushes=fsync,fdatasync,syncfs
  slow_disk=(strace -f -qq --seccomp-bpf -e trace=$flushes -e inject=$flushes:delay_enter="$FLUSH_DELAY_US" -o /dev/null)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${slow_disk[@]}" "$bin" "$work" "${ROUNDS:-5}" "${SECONDS_PER_ROUND:-10}" ${OTHER_TESTHOST:+"$OTHER_TESTHOST"}
