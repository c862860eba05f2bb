#!/usr/bin/env python3
"""Writes a small .velmora package (a ZIP archive) for the end-to-end import tests.

The package is made the way another tool would make it, with Python's zipfile: one client,
two colour groups (hex values in lower case, which the import stores upper-cased), one SVG
logo and empty font and icon lists. Its manifest lists the logo member with its SHA-256 and
length, so the validator's per-file check runs on it.

  make-package.py OUT [--format TEXT] [--wrong-digest] [--brand-color TEXT] [--hex TEXT] [--logos N]

--format writes another "format" into the manifest; --wrong-digest lists the logo with a
digest that does not match its bytes; --brand-color and --hex put another text in the
client's brand colour and in the first colour's hex. A brand colour that is no colour is
left out by the import; a hex that is none makes the import refuse the package. --logos lists N logos, all of the one
logo file: "lg-1" named "Nordlys Wordmark", then "lg-2" named "Nordlys Wordmark 2" and so on.
"""
import argparse
import hashlib
import json
import zipfile

CLIENT_ID = "pkg-client-1"
LOGO_MEMBER = "assets/logos/lg-1.svg"
LOGO = (b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">'
        b'<circle cx="32" cy="32" r="28" fill="#2d6a4f"/></svg>\n')


def doc(value):
    return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False).encode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--format", default="velmora")
    ap.add_argument("--wrong-digest", action="store_true")
    ap.add_argument("--brand-color", default="#2D6A4F")
    ap.add_argument("--hex", default="#2d6a4f")
    ap.add_argument("--logos", type=int, default=1)
    args = ap.parse_args()

    client = {
        "brandColor": args.brand_color, "category": "Food & Hospitality", "createdAt": "2026-01-02T03:04:05Z",
        "id": CLIENT_ID, "name": "Nordlys Coffee", "notes": "Roastery in Tromsø.", "schema": 1,
        "shortName": "NC", "slug": "nordlys-coffee", "status": "in-review", "updatedAt": "2026-01-02T03:04:05Z",
    }
    colors = {"schema": 1, "groups": [
        {"id": "grp-primary", "kind": "primary", "name": "Primary", "colors": [
            {"id": "col-fjord", "name": "Fjord Green", "hex": args.hex, "rgb": [45, 106, 79], "hsl": [153, 40, 30]},
        ]},
        {"id": "grp-neutral", "kind": "neutral", "name": "Neutral", "colors": [
            {"id": "col-foam", "name": "Milk Foam", "hex": "#f6f1e9", "rgb": [246, 241, 233], "hsl": [37, 41, 94]},
        ]},
    ]}
    logos = {"schema": 1, "logos": [
        {"id": f"lg-{i}", "name": "Nordlys Wordmark" + (f" {i}" if i > 1 else ""), "format": "SVG", "kind": "main",
         "file": LOGO_MEMBER, "bytes": len(LOGO)}
        for i in range(1, args.logos + 1)
    ]}
    digest = hashlib.sha256(LOGO).hexdigest()
    if args.wrong_digest:
        digest = hashlib.sha256(LOGO + b" ").hexdigest()
    manifest = {
        "client": {"id": CLIENT_ID, "name": client["name"], "shortName": client["shortName"]},
        "counts": {"colors": 2, "logos": 1},
        "createdAt": "2026-01-02T03:04:05Z",
        "createdBy": {"app": "zipfile-maker", "appVersion": "0.1", "platform": "linux"},
        "files": [{"path": LOGO_MEMBER, "sha256": digest, "bytes": len(LOGO)}],
        "format": args.format,
        "formatVersion": 1,
        "integrity": {"algorithm": "sha256"},
        "sdk": "VLMSDK_v1",
    }

    with zipfile.ZipFile(args.out, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("client.json", doc(client))
        z.writestr("colors.json", doc(colors))
        z.writestr(LOGO_MEMBER, LOGO)
        z.writestr("logos.json", doc(logos))
        z.writestr("fonts.json", doc({"schema": 1, "fonts": []}))
        z.writestr("icons.json", doc({"schema": 1, "icons": []}))
        z.writestr("manifest.json", doc(manifest))


if __name__ == "__main__":
    main()
