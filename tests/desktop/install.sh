#!/usr/bin/env bash
# The program installed as a desktop program: `cmake --install` into a fresh prefix places
# the program, its desktop entry, its icon in every size and its AppStream metadata under
# the application id, and the entry and the metadata pass their validators (offline).
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
id=cloud.velmora.app
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() {  # name command...
  local name=$1; shift
  local log
  if log=$("$@" 2>&1); then
    passed=$((passed + 1)); echo "ok - $name"
  else
    failed=$((failed + 1)); echo "FAIL - $name"; printf '%s\n' "$log" | sed 's/^/    /'
  fi
}
installed() {  # paths relative to the prefix
  local missing=0
  for p in "$@"; do [ -e "$prefix/$p" ] || { echo "missing $p"; missing=1; }; done
  return $missing
}
icon_sizes() {  # every PNG is as large as the folder it sits in says
  python3 - "$prefix/share/icons/hicolor" "$id" <<'PY'
import os, struct, sys
root, name = sys.argv[1], sys.argv[2]
bad = 0
for size in sorted(d for d in os.listdir(root) if "x" in d):
    with open(os.path.join(root, size, "apps", name + ".png"), "rb") as f:
        head = f.read(24)
    w, h = struct.unpack(">II", head[16:24])
    if head[:8] != b"\x89PNG\r\n\x1a\n" or f"{w}x{h}" != size:
        print(f"{size}: a {w}x{h} picture"); bad = 1
sys.exit(bad)
PY
}

entry_names() {  # the entry starts the installed program and shows the installed icon
  grep -qx "Exec=velmora" "$prefix/share/applications/$id.desktop" &&
    grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop"
}

check "cmake --install" cmake --install "$("$top/scripts/build-dir")" --prefix "$prefix"
check "places the program, its entry, icons and metadata under $id" installed \
  bin/velmora share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/{16x16,32x32,48x48,128x128,256x256,512x512}/apps/$id.png \
  share/velmora/adobe/photoshop-uxp share/velmora/adobe/after-effects-cep share/velmora/adobe/premiere-cep
check "icon sizes" icon_sizes
check "the entry names the installed program and icon" entry_names
check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/$id.desktop"
check "appstreamcli validate (no network)" appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml"
check "appstreamcli validate-tree: the metadata finds its desktop entry" appstreamcli validate-tree --no-net "$prefix"
echo "desktop install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
