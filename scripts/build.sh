#!/usr/bin/env bash
# Builds the front end and the native program into build/<kind> (default build/release).
#   scripts/build.sh [release|test]
# "test" also enables the automation seam that the end-to-end tests drive; it is never used
# for the application a user starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
jobs=$(nproc 2>/dev/null || echo 2)
source "$root/scripts/node.sh"

# The front end is rebuilt only when one of its inputs is newer than the last build, so a second
# flavour (test, then release) reuses it. Its inputs are its own files, the font pipeline whose
# web fonts it ships (less the lock file every run of it touches), and the bridge script its
# build type-checks.
frontend_is_current() {
  local stamp="$root/frontend/dist/index.html"
  [[ -f $stamp ]] || return 1
  [[ -z $(find "$root/frontend" "$root/fonts" "$root/src/shell/bridge" \
      \( -path "$root/frontend/node_modules" -o -path "$root/frontend/dist" -o -path "$root/fonts/node_modules" \
         -o -path "$root/fonts/.install.lock" \) -prune -o -newer "$stamp" -print -quit) ]]
}
if [[ -f "$root/frontend/package-lock.json" ]]; then
  pm_use_node "$root"
  (cd "$root/frontend" && { [[ -d node_modules && node_modules/.package-lock.json -nt package-lock.json ]] || npm ci --no-audit --no-fund; })
  if frontend_is_current; then
    echo "front end: frontend/dist is up to date"
  else
    (cd "$root/frontend" && npm run --silent build)
  fi
fi

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DPAGEMINT_AUTOMATION=OFF -DPAGEMINT_BUILD_TESTS=OFF -DPAGEMINT_BUILD_BENCH=OFF) ;;
  test) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAGEMINT_AUTOMATION=ON) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$jobs"
