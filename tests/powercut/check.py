"""Checks the library found on the copy of the device after the power cut.

usage: check.py LIBRARY ACKNOWLEDGED (the driver's JSON of acknowledged rows)"""
import hashlib
import json
import os
import sqlite3
import struct
import sys

library, acknowledged = sys.argv[1], json.load(open(sys.argv[2]))
problems = []

# Before anything opens the database (which would fold the log in): how often the log was
# started over from its beginning, as its header counts. A run that never got there did not
# try what it is meant to.
restarts = 0
try:
    with open(os.path.join(library, "library.db-wal"), "rb") as f:
        header = f.read(32)
    if len(header) == 32:
        restarts = struct.unpack(">I", header[12:16])[0]
except OSError:
    pass
if restarts < 1:
    problems.append("the log was never started over: the run wrote too little to try it")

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

for table, wanted in (("assets", acknowledged["assets"]), ("colors", acknowledged["colors"])):
    present = {r[0] for r in db.execute(f"SELECT id FROM {table}")}
    lost = [i for i in wanted if i not in present]
    if lost:
        problems.append(f"{len(lost)} of the {len(wanted)} acknowledged {table} rows are gone, {lost[0]} among them")
expected_assets = len(acknowledged["assets"]) + acknowledged["imported"]
if len(rows) < expected_assets:
    problems.append(f"only {len(rows)} asset rows survived of the {expected_assets} acknowledged before the cut")

for name in ("prefs.json", "account.json"):
    try:
        with open(os.path.join(library, name)) as f:
            json.load(f)
    except (OSError, ValueError) as e:
        problems.append(f"{name}: {e}")

if problems:
    shown = problems[:12] + ([f"... and {len(problems) - 12} more"] if len(problems) > 12 else [])
    sys.exit("powercut: FAILED\n  " + "\n  ".join(shown))
print(f"powercut: ok, {len(rows)} asset rows and {len(acknowledged['colors'])} acknowledged colours survived, "
      f"each asset with its own bytes, across two instances and {restarts} restarts of the log; "
      "prefs.json and account.json parse")
