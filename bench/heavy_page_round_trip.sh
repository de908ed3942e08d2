#!/usr/bin/env bash
# The heavy page's round trip through the real window (see heavy_page_round_trip.mjs).
#   bench/heavy_page_round_trip.sh [binary, default build/test/pagemint] [runs, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/bench/heavy_page_round_trip.mjs" "$@"
fi
exec node "$root/bench/heavy_page_round_trip.mjs" "$@"
