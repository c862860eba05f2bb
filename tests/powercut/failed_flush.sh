#!/usr/bin/env bash
# A failed flush of the library's log is never answered as a success, also when another
# process saw the failure first.
#
# The library lives on ext4 in a loop device whose backing file is on a small tmpfs. Two
# test hosts share the library. The blocks of the log file (and a stretch after them) are
# then punched out of the backing file and the tmpfs is filled: writing them back fails,
# while the rest of the file system, its journal included, goes on working. The second host
# creates a client and deletes another: the commits reach the log in memory, the flushes
# fail, and it answers the failures. Another process then flushes the log itself and sees
# the failure, as a checkpoint, the other instance or a backup tool may. Asked for the
# client list, and to sync the deleted client, the first host would read both changes from
# the log: it must answer the failure, neither the list nor "no rows".
#
# usage: failed_flush.sh BUILD_DIR (the build whose test host is tried). Needs
# root and a free loop device; without them, or when the disk took the write after all, it
# says why and exits 77 (skipped).
set -euo pipefail
. "$(dirname "$0")/disk.sh"
begin "$0" "$@"

# Every block of the image is backed by the tmpfs (a dense copy), until the driver punches
# out the blocks of the log and those after it.
mkdir -p "$work/backing"
mount -t tmpfs -o size=160M tmpfs "$work/backing"
mounts+=("$work/backing")
new_ext4 "$work/disk.img" 128M
cp --sparse=never "$work/disk.img" "$work/backing/disk.img"
rm "$work/disk.img"
mount_image "$work/backing/disk.img" "$work/mnt"
mkdir -p "$work/mnt/home"
python3 -B "$top/tests/powercut/failed_flush.py" "$host" "$work" &
driver_pid=$!
wait "$driver_pid"
