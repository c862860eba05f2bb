#!/usr/bin/env python3
"""Fills a library that the core has made (and is not running on) with many clients at once.

The interface's tests and benchmarks at a studio's scale need thousands of clients; made one
command at a time, each a durable write, they would take minutes. The rows are written
straight into library.db with the core's own schema (its triggers keep the search index), in
one transaction: clients "Client 00001" … with a brand colour, a category and two tags, each
with ASSETS logos, and optionally one client with many more logos, and optionally rows whose
colour texts are hostile (for the tests that such texts stay inert).

  seed-library.py LIBRARY_DB CLIENTS [--assets N] [--big-client LOGOS] [--hostile]

Prints one JSON line: the ids of the first and the last client in the list's order, and of
the big client when there is one.
"""
import argparse
import json
import sqlite3

COLOURS = ["#D7382B", "#6C5CE7", "#2D6A4F", "#F0B429", "#D98AA6", "#2563EB"]
CATEGORIES = ["Food & Hospitality", "Creative Agency", "Sports & Fitness", "Beauty & Retail", None]
STATUSES = ["active", "active", "in-review", "archived"]

# Colour texts that are not colours, as a package made by a stranger may carry them.
HOSTILE_BRAND = [
    "url(https://brand-beacon.example/b)",
    "expression(fetch('https://brand-beacon.example/e'))",
    "red;background:url(https://brand-beacon.example/d)",
    "#" + "A" * 5000,
]
HOSTILE_HEX = "URL(HTTPS://HEX-BEACON.EXAMPLE/H)"


def client_row(i):
    """Client i, updated i seconds into the day: the list shows the latest update first."""
    stamp = f"2026-01-01 {i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d}"
    return (f"seed-{i:06d}", f"Client {i:05d}", f"C{i % 100}", f"client-{i:06d}", CATEGORIES[i % len(CATEGORIES)],
            STATUSES[i % len(STATUSES)], COLOURS[i % len(COLOURS)], stamp, stamp)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("db")
    ap.add_argument("clients", type=int)
    ap.add_argument("--assets", type=int, default=5)
    ap.add_argument("--big-client", type=int, default=0)
    ap.add_argument("--hostile", action="store_true")
    a = ap.parse_args()

    db = sqlite3.connect(a.db)
    with db:
        rows = [client_row(i) for i in range(1, a.clients + 1)]
        db.executemany("INSERT INTO clients (id, name, short_name, slug, category, status, brand_color, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
        db.executemany("INSERT INTO client_tags (client_id, tag) VALUES (?, ?)",
                       [(r[0], t) for r in rows for t in ("studio", f"batch{int(r[0][5:]) % 7}")])
        db.executemany("INSERT INTO assets (id, client_id, kind, name, format, sha256, bytes, sort) "
                       "VALUES (?, ?, 'logo', ?, 'SVG', ?, 1200, ?)",
                       [(f"{r[0]}-a{j}", r[0], f"{r[1]} Logo {j + 1}", "0" * 64, j)
                        for r in rows for j in range(a.assets)])
        big = None
        if a.big_client:
            big = "seed-big"
            db.execute("INSERT INTO clients (id, name, short_name, slug, status, brand_color, updated_at) "
                       "VALUES (?, 'Big Logos', 'BL', 'big-logos', 'active', '#6C5CE7', '2027-01-01 00:00:00')", (big,))
            db.executemany("INSERT INTO assets (id, client_id, kind, name, format, sha256, bytes, sort) "
                           "VALUES (?, ?, 'logo', ?, 'SVG', ?, 1200, ?)",
                           [(f"big-a{j:05d}", big, f"Logo {j + 1:05d}", "0" * 64, j) for j in range(a.big_client)])
        if a.hostile:
            for n, colour in enumerate(HOSTILE_BRAND):
                cid = f"hostile-{n}"
                db.execute("INSERT INTO clients (id, name, short_name, slug, status, brand_color, updated_at) "
                           "VALUES (?, ?, 'HX', ?, 'active', ?, '2028-01-01 00:00:00')",
                           (cid, f"Hostile {n}", f"hostile-{n}", colour))
            db.execute("INSERT INTO color_groups (id, client_id, name, kind, sort) "
                       "VALUES ('hostile-g', 'hostile-0', 'Primary', 'primary', 0)")
            db.execute("INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l, sort) "
                       "VALUES ('hostile-c', 'hostile-g', 'Beacon', ?, 0, 0, 0, 0, 0, 0, 0)", (HOSTILE_HEX,))
    order = db.execute("SELECT id FROM clients WHERE id LIKE 'seed-0%' ORDER BY pinned DESC, updated_at DESC").fetchall()
    print(json.dumps({"first": order[0][0] if order else None, "last": order[-1][0] if order else None, "big": big}))


if __name__ == "__main__":
    main()
