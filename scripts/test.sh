#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: the native suites (ctest),
# the release build with its smoke test, the front end's unit tests (Vitest), the browser tests
# (Debian's chromium) and the end-to-end tests that drive the real window under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" test
source "$root/scripts/node.sh"
pm_use_node "$root"
build="$root/build/test"
jobs=$(nproc 2>/dev/null || echo 2)

echo "== native tests"
(cd "$build" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$jobs" --timeout 600)

# The program a user starts (scripts/run.sh): the release flavour, warnings as errors, built on
# the same front end, then opened, painted and closed once in a display of its own.
echo "== release build"
bash "$root/scripts/build.sh" release
bash "$root/tests/release/smoke.sh" "$root/build/release/pagemint"

if [[ -f "$root/frontend/package-lock.json" ]]; then
  echo "== front-end unit tests"
  (cd "$root/frontend" && npm test --silent)
  if [[ -f "$root/frontend/e2e/run.mjs" ]]; then
    echo "== browser tests"
    (cd "$root/frontend" && npm run --silent test:browser)
  fi
fi

if [[ -f "$root/tests/e2e/run.mjs" ]]; then
  echo "== end-to-end tests in the real window"
  PAGEMINT_BIN="$build/pagemint" xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/tests/e2e/run.mjs"
fi

if [[ -x "$root/scripts/fuzz.sh" ]]; then
  echo "== fuzzing"
  bash "$root/scripts/fuzz.sh"
fi
echo "== all tests passed"
