#!/usr/bin/env bash
# Power cut: what the core acknowledged must survive losing everything it did not flush.
#
# The library lives on a small ext4 file system in a loop device, mounted in this test's
# own mount namespace (noauto_da_alloc, a long commit interval: nothing reaches the disk
# unless someone flushes it). The real core (velmora-testhost) adds assets, imports a
# package and writes prefs.json and account.json; then a second instance joins, and both
# write many small commits (the log is checkpointed and started over on the way) while
# each lists what the other writes. As soon as the last command has answered, the loop
# device's backing file is copied with O_DIRECT and no further flush, which is what the
# disk held at that moment. The copy is then mounted (its journal replayed) and checked:
# every row a command acknowledged or listed is there, each asset names a content file
# whose bytes hash to its address, and prefs.json and account.json parse.
#
# usage: run.sh BUILD_DIR. Needs root and a free loop device; without them it says why and
# exits 77, which ctest reports as skipped.
set -euo pipefail
. "$(dirname "$0")/disk.sh"
begin "$0" "$@"

mkdir -p "$work/src"
new_ext4 "$work/disk.img" 192M
mount_image "$work/disk.img" "$work/mnt"
mkdir -p "$work/mnt/home"

# The core answers; the moment the driver is done, the disk is copied.
python3 -B "$top/tests/powercut/drive.py" "$host" "$work" &
driver_pid=$!
wait "$driver_pid"
driver_pid=""
[ -f "$work/acknowledged" ] || { echo "powercut: the driver failed" >&2; exit 1; }

mount_image "$work/copy.img" "$work/copy-mnt"
python3 -B "$top/tests/powercut/check.py" "$work/copy-mnt/home/Velmora/Library" "$work/acknowledged"
