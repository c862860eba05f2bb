#!/usr/bin/env bash
# Power cut: what the core acknowledged must survive losing everything it did not flush.
#
# The library lives on a small ext4 file system in a loop device, mounted in this test's
# own mount namespace (noauto_da_alloc, a long commit interval: nothing reaches the disk
# unless someone flushes it). The real core (velmora-testhost) adds assets, imports a
# package and writes prefs.json and account.json; as soon as the last command has
# answered, the loop device's backing file is copied with O_DIRECT and no further flush,
# which is what the disk held at that moment. The copy is then mounted (its journal
# replayed) and checked: every acknowledged asset row is there, each names a content file
# whose bytes hash to its address, and prefs.json and account.json parse.
#
# usage: run.sh BUILD_DIR. Needs root and a free loop device; without them it says why and
# exits 77, which ctest reports as skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
host="$build/tests/velmora-testhost"
[ -x "$host" ] || { echo "powercut: $host missing; build first" >&2; exit 1; }

if [ "${2:-}" != "--in-namespace" ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "powercut: skipped: needs root (mount namespace, loop devices)"; exit 77; fi
  if ! losetup -f >/dev/null 2>&1; then echo "powercut: skipped: no free loop device"; exit 77; fi
  for tool in unshare mkfs.ext4 mount dd python3; do
    command -v "$tool" >/dev/null || { echo "powercut: $tool missing (scripts/install-deps)" >&2; exit 1; }
  done
  exec unshare -m --propagation private "$0" "$build" --in-namespace
fi

work=$(mktemp -d /tmp/velmora-powercut.XXXXXX)
loops=()
cleanup() {
  [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null
  for m in "$work/copy-mnt" "$work/mnt"; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/mnt" "$work/copy-mnt" "$work/src"
truncate -s 192M "$work/disk.img"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/disk.img"
loops+=("$(losetup -f --show "$work/disk.img")")
mount -o noauto_da_alloc,commit=600 "${loops[0]}" "$work/mnt"
mkdir -p "$work/mnt/home"

# The core answers; the moment the driver is done, the disk is copied.
python3 "$top/tests/powercut/drive.py" "$host" "$work" &
host_pid=$!
wait "$host_pid"
host_pid=""
[ -f "$work/acknowledged" ] || { echo "powercut: the driver failed" >&2; exit 1; }

loops+=("$(losetup -f --show "$work/copy.img")")
mount "${loops[1]}" "$work/copy-mnt"
python3 "$top/tests/powercut/check.py" "$work/copy-mnt/home/Velmora/Library" "$(cat "$work/acknowledged")"
