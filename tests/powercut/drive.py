"""Drives the real core through the test host on the loop-mounted library, then copies the
loop device's backing file the moment the last command has answered, with O_DIRECT and no
flush of any kind. Writes WORK/acknowledged: the rows the commands acknowledged (JSON), all
of which must survive.

usage: drive.py HOST WORK"""
import json
import os
import random
import struct
import subprocess
import sys
import zipfile
from concurrent.futures import ThreadPoolExecutor

import hosts

host, work = sys.argv[1], sys.argv[2]
home = os.path.join(work, "mnt", "home")
src = os.path.join(work, "src")
rng = random.Random(7)

acknowledged = {"assets": set(), "colors": set()}
try:
    invoke = hosts.start(host, work, home)

    def add_assets(client, n, tag, callers=1):
        paths = []
        for i in range(n):
            paths.append(os.path.join(src, f"{tag}-{i}.bin"))
            with open(paths[-1], "wb") as f:
                f.write(rng.randbytes(rng.randrange(1024, 300 * 1024)))
        # Several callers at once share commits: each add is still acknowledged only
        # once the commit holding its row is on disk.
        with ThreadPoolExecutor(callers) as pool:
            acknowledged["assets"].update(pool.map(lambda path: invoke("asset_create_from_file", {
                "payload": {"client_id": client, "kind": "logo", "source_path": path}}), paths))

    client = invoke("client_create", {"payload": {"name": "Power", "short_name": "PW"}})
    add_assets(client, 30, "early")

    package = os.path.join(work, "client.velmora")
    logos = []
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(30):
            name = f"assets/logos/p{i}.bin"
            z.writestr(name, rng.randbytes(rng.randrange(1024, 300 * 1024)))
            logos.append({"id": f"p-{i}", "name": f"P{i}", "format": "BIN", "file": name})
        z.writestr("client.json", json.dumps({"id": "c-pkg", "name": "Packaged", "shortName": "PK", "slug": "pkg"}))
        z.writestr("logos.json", json.dumps({"logos": logos}))
        z.writestr("manifest.json", json.dumps({
            "format": "velmora", "formatVersion": 1, "sdk": "VLMSDK_v1", "createdAt": "2024-05-01T09:30:00Z",
            "createdBy": {"app": "t", "appVersion": "1", "platform": "linux"},
            "client": {"id": "c-pkg", "name": "Packaged", "shortName": "PK"}, "counts": None, "files": [],
            "integrity": {"algorithm": "sha256"}}))
    invoke("package_import", {"path": package})
    invoke("theme_set", {"theme": "dark", "accent": "mint"})
    invoke("account_set_server", {"server": "https://sync.example.test"})
    add_assets(client, 10, "late", callers=10)

    # A second instance on the library. Both make many small commits at once, enough for the
    # log to be checkpointed and started over from its beginning on the way, and each lists
    # what the other is writing: a colour either answer names is acknowledged too, also when
    # it was read before the instance that made it had flushed it.
    second = hosts.start(host, work, home)
    other = second("client_create", {"payload": {"name": "Second", "short_name": "SE"}})

    def colours(invoke, client, tag):
        for i in range(100):
            acknowledged["colors"].add(invoke("color_create", {
                "payload": {"client_id": client, "name": f"{tag}{i}", "hex": f"#{i:06x}"}}))

    def lists(invoke, client):
        for _ in range(30):
            acknowledged["colors"].update(c["id"] for g in invoke("colors_for_client", {"clientId": client})
                                          for c in g["colors"])

    def log_restarts():
        """How often the log was started over from its beginning, as its header counts."""
        with open(os.path.join(home, "Velmora", "Library", "library.db-wal"), "rb") as f:
            header = f.read(32)
        return struct.unpack(">I", header[12:16])[0] if len(header) == 32 else 0

    # Rounds until the log has started over at least once (how many commits that takes
    # depends on how many the callers' writes shared), and a round after that.
    for rounds in range(12):
        restarted = log_restarts() > 0
        with ThreadPoolExecutor(6) as pool:
            jobs = [pool.submit(colours, on, owner, f"{tag}{rounds}-")
                    for on, owner, tag in ((invoke, client, "a"), (invoke, client, "b"), (second, other, "c"),
                                           (second, other, "d"))]
            jobs += [pool.submit(lists, second, client), pool.submit(lists, invoke, other)]
            for job in jobs:
                job.result()
        if restarted:
            break

    # The power cut: what the device has received by now. The loop device's writes land
    # in its backing file; what the file system above it has not flushed has not reached
    # it. Read past the caches where the backing file's file system allows (tmpfs does not;
    # a plain read of the file gives the same bytes).
    copy = ["dd", f"if={os.path.join(work, 'disk.img')}", f"of={os.path.join(work, 'copy.img')}", "bs=1M",
            "status=none"]
    if subprocess.run(copy + ["iflag=direct"], stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run(copy, check=True)
finally:
    hosts.stop_all()

# Every row a command acknowledged, the 30 imported assets besides those named here.
with open(os.path.join(work, "acknowledged"), "w") as f:
    json.dump({"assets": sorted(acknowledged["assets"]), "imported": 30, "colors": sorted(acknowledged["colors"])}, f)
