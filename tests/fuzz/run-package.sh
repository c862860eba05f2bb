#!/usr/bin/env bash
# A short, fixed-time run of fuzz_package (built by `cmake --preset fuzz`) on a corpus
# seeded from the test packages. Usage: tests/fuzz/run-package.sh [SECONDS] (default 60).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
target="$top/build-fuzz/tests/fuzz_package"
[ -x "$target" ] || { echo "fuzz_package not built: cmake --preset fuzz && cmake --build build-fuzz -j4" >&2; exit 1; }
corpus="$top/build-fuzz/corpus/package"
[ -d "$corpus" ] || "$top/tests/fuzz/seed.sh" "$corpus" >/dev/null
"$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -timeout=20 "$corpus"
