"""Checks the library found on the copy of the device after the power cut.

usage: check.py LIBRARY MIN_ROWS"""
import hashlib
import json
import os
import sqlite3
import sys

library, min_rows = sys.argv[1], int(sys.argv[2])
problems = []

db = sqlite3.connect(os.path.join(library, "library.db"))
rows = db.execute("SELECT id, sha256, bytes FROM assets").fetchall()
bad = 0
for asset_id, address, size in rows:
    path = os.path.join(library, "content", address[:2], address)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        bad += 1
        problems.append(f"asset {asset_id}: {e}")
        continue
    if hashlib.sha256(data).hexdigest() != address or len(data) != size:
        bad += 1
        problems.append(f"asset {asset_id}: {len(data)} bytes at {address} do not hash to it")
if bad:
    problems.insert(0, f"{bad} of {len(rows)} surviving asset rows point at bytes that are not their own")
if len(rows) < min_rows:
    problems.append(f"only {len(rows)} asset rows survived of the {min_rows} acknowledged before the cut")

for name in ("prefs.json", "account.json"):
    try:
        with open(os.path.join(library, name)) as f:
            json.load(f)
    except (OSError, ValueError) as e:
        problems.append(f"{name}: {e}")

if problems:
    shown = problems[:12] + ([f"... and {len(problems) - 12} more"] if len(problems) > 12 else [])
    sys.exit("powercut: FAILED\n  " + "\n  ".join(shown))
print(f"powercut: ok, {len(rows)} asset rows survived, each with its own bytes; prefs.json and account.json parse")
