"""Drives two test hosts on the library of the tmpfs-backed disk (see failed_flush.sh).

usage: failed_flush.py HOST WORK"""
import os
import re
import subprocess
import sys

import hosts

host, work = sys.argv[1], sys.argv[2]
home = os.path.join(work, "mnt", "home")


def must(answer, what):
    if "ok" not in answer:
        sys.exit(f"failed_flush: {what} failed: {answer}")
    return answer["ok"]


try:
    first = hosts.start(host, work, home, must_succeed=False)
    second = hosts.start(host, work, home, must_succeed=False)
    must(first("client_create", {"payload": {"name": "Kept", "short_name": "KE"}}), "the first client")
    gone = must(first("client_create", {"payload": {"name": "Gone", "short_name": "GO"}}), "the second client")
    must(second("clients_list", {}), "the second host's list")

    # The log's blocks on the disk, and 1 MiB after them, are gone from the backing file,
    # and the disk takes nothing new: writing any of them back fails.
    log = os.path.join(home, "Velmora", "Library", "library.db-wal")
    image = os.path.join(work, "backing", "disk.img")
    extents = subprocess.run(["filefrag", "-v", "-b4096", log], check=True, capture_output=True, text=True).stdout
    for first_block, last_block in re.findall(r"^\s*\d+:\s+\d+\.\.\s*\d+:\s+(\d+)\.\.\s*(\d+):", extents, re.M):
        subprocess.run(["fallocate", "-p", "-o", str(int(first_block) * 4096), "-l",
                        str((int(last_block) - int(first_block) + 257) * 4096), image], check=True)
    try:
        with open(os.path.join(work, "backing", "filler"), "wb") as f:
            while True:
                f.write(bytes(1 << 20))
    except OSError:
        pass

    notes = os.urandom(96 * 1024).hex()  # a commit of many pages
    lost = second("client_create", {"payload": {"name": "Lost", "short_name": "LO", "notes": notes}})
    if "ok" in lost:
        print("failed_flush: skipped: the disk took the write, so nothing was tried")
        sys.exit(77)
    print(f"failed_flush: the second host answered {lost['error']}")
    deleted = second("client_delete", {"id": gone})
    if "ok" in deleted:
        sys.exit("failed_flush: FAILED: the second host acknowledged a delete whose flush could not have succeeded")

    # Another process flushes the log and sees the failure, until a flush reports none.
    for _ in range(10):
        fd = os.open(log, os.O_RDONLY)
        try:
            os.fdatasync(fd)
            break
        except OSError:
            pass
        finally:
            os.close(fd)

    listed = first("clients_list", {})
    if "ok" in listed:
        names = sorted(c["name"] for c in listed["ok"])
        sys.exit(f"failed_flush: FAILED: the first host answered the client list {names} "
                 "although the log holding it never reached the disk")
    print(f"failed_flush: the first host answered the list with {listed['error']}")

    # A failure can rest on the log as much as a success: the client is missing only in the
    # delete that never reached the disk.
    synced = first("client_sync_to_cloud", {"clientId": gone})
    if "no rows" in synced.get("error", ""):
        sys.exit(f"failed_flush: FAILED: the first host answered {synced['error']!r} for a client whose delete "
                 "never reached the disk")
    print(f"failed_flush: ok, the first host answered the deleted client with {synced.get('error', synced)}")
finally:
    hosts.stop_all()
