#!/usr/bin/env bash
# Builds the front end and the native program into build/<kind> (default build/release).
#   scripts/build.sh [release|test]
# "test" also enables the automation seam that the end-to-end tests drive; it is never used
# for the application a user starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
jobs=$(nproc 2>/dev/null || echo 2)

if [[ -f "$root/frontend/package-lock.json" ]]; then
  (cd "$root/frontend" && { [[ -d node_modules && node_modules/.package-lock.json -nt package-lock.json ]] || npm ci --no-audit --no-fund; } && npm run --silent build)
fi

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DPAGEMINT_AUTOMATION=OFF -DPAGEMINT_BUILD_TESTS=OFF -DPAGEMINT_BUILD_BENCH=OFF) ;;
  test) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGEMINT_AUTOMATION=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$jobs"
