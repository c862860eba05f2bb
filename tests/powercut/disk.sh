# Sourced by the tests of this folder: each runs as root in a mount namespace of its own,
# with the library on a small ext4 file system in a loop device that nothing reaches unless
# someone flushes it (noauto_da_alloc, a long commit interval).
#
#   begin SCRIPT BUILD_DIR         sets $top (the source tree), $build and $host (the
#                                  build's test host), then goes on as in_namespace
#   in_namespace SCRIPT BUILD_DIR  re-runs SCRIPT in a namespace of its own, once; without
#                                  root or a free loop device it says why and exits 77,
#                                  which ctest reports as skipped. In the namespace it makes
#                                  the scratch folder $work, removed with all it holds
#                                  when the script ends
#   new_ext4 IMAGE SIZE            a fresh ext4 in IMAGE (SIZE as truncate takes it)
#   mount_image IMAGE MOUNT        IMAGE loop-mounted at MOUNT; unmounted and its loop
#                                  device let go when the script ends

begin() {
  local name
  name=$(basename "$1" .sh)
  top=$(cd "$(dirname "$1")/../.." && pwd)
  build=$(cd "${2:?usage: $name.sh BUILD_DIR}" && pwd)
  host="$build/tests/velmora-testhost"
  [ -x "$host" ] || { echo "$name: $host missing; build first" >&2; exit 1; }
  in_namespace "$1" "$build" "${3:-}"
}

in_namespace() {
  if [ "${3:-}" = "--in-namespace" ]; then
    work=$(mktemp -d /tmp/velmora-powercut.XXXXXX)
    trap cleanup EXIT
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then echo "$(basename "$1"): skipped: needs root (mount namespace, loop devices)"; exit 77; fi
  if ! losetup -f >/dev/null 2>&1; then echo "$(basename "$1"): skipped: no free loop device"; exit 77; fi
  for tool in unshare mkfs.ext4 mount dd python3 filefrag fallocate; do
    command -v "$tool" >/dev/null || { echo "$(basename "$1"): $tool missing (scripts/install-deps)" >&2; exit 1; }
  done
  exec unshare -m --propagation private "$1" "$2" --in-namespace
}

mounts=()
loops=()
cleanup() {
  set +e
  [ -n "${driver_pid:-}" ] && kill "$driver_pid" 2>/dev/null && wait "$driver_pid" 2>/dev/null
  # A file system that holds a loop device's image goes once that device is let go.
  for pass in loops rest; do
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
      mountpoint -q "${mounts[i]}" && umount "${mounts[i]}" 2>/dev/null
    done
    [ "$pass" = loops ] && for l in "${loops[@]}"; do losetup -d "$l"; done
  done
  rm -rf "$work"
}

new_ext4() {
  truncate -s "$2" "$1"
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$1"
}

mount_image() {
  loops+=("$(losetup -f --show "$1")")
  mkdir -p "$2"
  mount -o noauto_da_alloc,commit=600 "${loops[-1]}" "$2"
  mounts+=("$2")
}
