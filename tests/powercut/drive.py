"""Drives the real core through the test host on the loop-mounted library, then copies the
loop device's backing file the moment the last command has answered, with O_DIRECT and no
flush of any kind. Writes WORK/acknowledged: how many asset rows the commands acknowledged,
all of which must survive.

usage: drive.py HOST WORK"""
import json
import os
import random
import subprocess
import sys
import urllib.request
import zipfile
from concurrent.futures import ThreadPoolExecutor

host, work = sys.argv[1], sys.argv[2]
home = os.path.join(work, "mnt", "home")
src = os.path.join(work, "src")
rng = random.Random(7)

proc = subprocess.Popen([host, "--port", "0", "--ui", os.path.join(work, "no-ui")], stdout=subprocess.PIPE,
                        env=dict(os.environ, HOME=home), text=True)
try:
    _, url, token = proc.stdout.readline().split()

    def invoke(cmd, args):
        request = urllib.request.Request(url + "/invoke", json.dumps({"cmd": cmd, "args": args}).encode(),
                                         {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=300) as reply:
            body = json.load(reply)
        if "ok" not in body:
            sys.exit(f"powercut: {cmd} failed: {body}")
        return body["ok"]

    def add_assets(client, n, tag, callers=1):
        paths = []
        for i in range(n):
            paths.append(os.path.join(src, f"{tag}-{i}.bin"))
            with open(paths[-1], "wb") as f:
                f.write(rng.randbytes(rng.randrange(1024, 300 * 1024)))
        # Several callers at once share commits: each add is still acknowledged only
        # once the commit holding its row is on disk.
        with ThreadPoolExecutor(callers) as pool:
            list(pool.map(lambda path: invoke("asset_create_from_file", {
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

    # The power cut: what the device has received by now. The loop device's writes land
    # in its backing file; what the file system above it has not flushed has not reached
    # it. Read past the caches where the backing file's file system allows (tmpfs does not;
    # a plain read of the file gives the same bytes).
    copy = ["dd", f"if={os.path.join(work, 'disk.img')}", f"of={os.path.join(work, 'copy.img')}", "bs=1M",
            "status=none"]
    if subprocess.run(copy + ["iflag=direct"], stderr=subprocess.DEVNULL).returncode != 0:
        subprocess.run(copy, check=True)
finally:
    proc.terminate()
    proc.wait()

# Every row a command acknowledged: 30 + 30 + 10.
with open(os.path.join(work, "acknowledged"), "w") as f:
    f.write("70")
