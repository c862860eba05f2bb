#!/usr/bin/env bash
# Fills a libFuzzer corpus folder for fuzz_package with small packages made by the tools the
# tests use: Python's zipfile (stored, Deflate, BZIP2, LZMA), Info-ZIP zip, 7-Zip (Deflate64),
# hand-built Zstandard and XZ archives and an encrypted one, each holding a complete sample
# client, plus a few broken variants.
# Usage: tests/fuzz/seed.sh CORPUS_DIR
set -euo pipefail
out=${1:?usage: seed.sh CORPUS_DIR}
top=$(cd "$(dirname "$0")/../.." && pwd)
py=/usr/bin/python3; [ -x "$py" ] || py=python3
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample client as a folder, with a manifest listing every asset file.
"$py" - "$work/tree" <<'PY'
import hashlib, json, os, sys
root = sys.argv[1]
def put(name, data):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data if isinstance(data, bytes) else data.encode())
doc = lambda v: json.dumps(v, indent=2, sort_keys=True)
assets = {
    "assets/logos/l1.svg": b'<svg xmlns="http://www.w3.org/2000/svg"><circle r="4"/></svg>',
    "assets/fonts/f1.otf": b"OTTO" + bytes(range(64)) * 4,
    "assets/icons/i1.svg": b"<svg><rect/></svg>",
}
for name, data in assets.items():
    put(name, data)
put("client.json", doc({"id": "c1", "name": "Acme", "shortName": "AC", "slug": "acme", "status": "active",
                        "category": None, "brandColor": "#112233", "notes": None, "schema": 1}))
put("colors.json", doc({"schema": 1, "groups": [{"id": "g1", "name": "Primary", "kind": "primary", "colors": [
    {"id": "k1", "name": "Navy", "hex": "#0a1b2c", "rgb": [10, 27, 44], "hsl": [210, 63, 11]}]}]}))
for kind, plural in (("logo", "logos"), ("font", "fonts"), ("icon", "icons")):
    items = [{"id": kind[0] + "1", "name": kind, "format": n.rsplit(".", 1)[1].upper(), "file": n, "kind": None,
              "bytes": len(d), "family": "Sans", "weight": 400} for n, d in assets.items() if n.startswith("assets/" + plural)]
    put(plural + ".json", doc({plural: items, "schema": 1}))
put("manifest.json", doc({"format": "velmora", "formatVersion": 1, "sdk": "VLMSDK_v1", "createdAt": "2024-05-01T09:30:00Z",
    "createdBy": {"app": "Velmora", "appVersion": "1.0.4", "platform": "darwin"},
    "client": {"id": "c1", "name": "Acme", "shortName": "AC"}, "counts": {}, "integrity": {"algorithm": "sha256"},
    "files": [{"path": n, "sha256": hashlib.sha256(d).hexdigest(), "bytes": len(d)} for n, d in assets.items()]}))
PY

members() { (cd "$work/tree" && find . -type f | sed 's|^\./||' | sort); }

for method in stored deflate bzip2 lzma; do
  "$py" - "$work/tree" "$out/python-$method.velmora" "$method" <<'PY'
import os, sys, zipfile
root, out, method = sys.argv[1:]
kind = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}[method]
with zipfile.ZipFile(out, "w", kind) as z:
    for dirpath, _, files in sorted(os.walk(root)):
        for f in sorted(files):
            path = os.path.join(dirpath, f)
            z.write(path, os.path.relpath(path, root))
PY
done

if command -v zip >/dev/null; then
  (cd "$work/tree" && members | zip -q -X -@ "$out/infozip.velmora")
  (cd "$work/tree" && members | zip -q -X -@ - | cat > "$out/infozip-streamed.velmora")
  (cd "$work/tree" && members | zip -q -X -P secret -@ "$out/infozip-encrypted.velmora")
fi
# Zstandard (93) and XZ (95) members: no tool here writes them into a ZIP, so the archive is
# put together by hand around the zstd tool's and Python's lzma output. zstd-frames holds
# each member as two frames with a skippable frame between them.
for method in zstd zstd-frames xz; do
  "$py" - "$work/tree" "$out/hand-$method.velmora" "$method" <<'PY'
import lzma, os, struct, subprocess, sys, zlib
root, out, method = sys.argv[1:]
code = {"zstd": 93, "zstd-frames": 93, "xz": 95}[method]
def zstd(data):
    return subprocess.run(["zstd", "-q", "-c", "-"], input=data, stdout=subprocess.PIPE, check=True).stdout
def pack(data):
    if method == "xz":
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    if method == "zstd-frames":
        half = len(data) // 2
        return zstd(data[:half]) + b"\x50\x2a\x4d\x18" + struct.pack("<I", 3) + b"pad" + zstd(data[half:])
    return zstd(data)
local, central = b"", b""
for dirpath, _, files in sorted(os.walk(root)):
    for f in sorted(files):
        path = os.path.join(dirpath, f)
        name = os.path.relpath(path, root).encode()
        data = open(path, "rb").read()
        packed, crc = pack(data), zlib.crc32(data)
        fields = struct.pack("<HHHHHIII", 63, 0, code, 0, 0x5821, crc, len(packed), len(data))
        central += b"PK\x01\x02" + struct.pack("<H", 63) + fields + struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, len(local)) + name
        local += b"PK\x03\x04" + fields + struct.pack("<HH", len(name), 0) + name + packed
count = central.count(b"PK\x01\x02")
end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(central), len(local), 0)
open(out, "wb").write(local + central + end)
PY
done
seven=$(command -v 7z || command -v 7zz || true)
if [ -n "$seven" ]; then
  (cd "$work/tree" && "$seven" a -tzip -mm=Deflate64 "$out/7zip-deflate64.velmora" . -bso0 -bsp0)
fi

# Broken variants: truncated, a flipped byte, no manifest.
head -c 300 "$out/python-stored.velmora" > "$out/truncated.velmora"
cp "$out/python-stored.velmora" "$out/flipped.velmora"
printf '\x00' | dd of="$out/flipped.velmora" bs=1 seek=200 conv=notrunc status=none
(cd "$work/tree" && zip -q -X "$out/no-manifest.velmora" client.json colors.json 2>/dev/null || true)
# Two end records: a second archive as the first one's comment, its own comment cut off.
"$py" - "$out/python-stored.velmora" "$out/two-end-records.velmora" <<'PY'
import struct, sys
first = open(sys.argv[1], "rb").read()
name, data = b"FILE", b"1"
local = b"PK\x03\x04" + struct.pack("<HHHHHIIIHH", 20, 0, 0, 0, 0, 0x83DCEFB7, 1, 1, len(name), 0) + name + data
central = b"PK\x01\x02" + struct.pack("<HHHHHHIIIHHHHHII", 20, 20, 0, 0, 0, 0, 0x83DCEFB7, 1, 1, len(name), 0, 0, 0, 0, 0, 0) + name
second = local + central + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local), 10)
open(sys.argv[2], "wb").write(first[:-2] + struct.pack("<H", len(second)) + second)
PY
ls "$out" | wc -l | xargs echo "corpus files:"
