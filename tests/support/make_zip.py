#!/usr/bin/env python3
"""Writes a ZIP archive with Python's zipfile, for tests that need packages made by a tool
other than ours. Usage: make_zip.py SPEC.json, where SPEC is
{"out": PATH, "members": [{"name": NAME, "hex": BYTES_AS_HEX, "method": M}]}
and M is one of stored, deflate, bzip2, lzma (default deflate)."""
import json
import sys
import zipfile

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}

spec = json.load(open(sys.argv[1]))
with zipfile.ZipFile(spec["out"], "w") as z:
    for m in spec["members"]:
        info = zipfile.ZipInfo(m["name"], date_time=(2024, 5, 1, 9, 30, 0))
        info.compress_type = METHODS[m.get("method", "deflate")]
        info.external_attr = 0o100644 << 16
        z.writestr(info, bytes.fromhex(m["hex"]))
