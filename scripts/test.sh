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
# Each step says when it starts, in seconds since the run began.
step() { echo "== $* (at ${SECONDS} s)"; }

step "native tests"
(cd "$build" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$jobs" --timeout 600)

# The program a user starts (scripts/run.sh): the release flavour, warnings as errors, built on
# the same front end, then opened, painted and closed once in a display of its own.
step "release build"
bash "$root/scripts/build.sh" release
bash "$root/tests/release/smoke.sh" "$root/build/release/pagemint"

if [[ -f "$root/frontend/package-lock.json" ]]; then
  step "front-end unit tests"
  (cd "$root/frontend" && npm test --silent)
  if [[ -f "$root/frontend/e2e/run.mjs" ]]; then
    step "browser tests"
    (cd "$root/frontend" && npm run --silent test:browser)
  fi
fi

if [[ -f "$root/tests/e2e/run.mjs" ]]; then
  step "end-to-end tests in the real window"
  PAGEMINT_BIN="$build/pagemint" xvfb-run -a -s "-screen 0 1600x1000x24" node "$root/tests/e2e/run.mjs"
fi

# The native suites once more, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (-O1, no benchmarks): memory faults and undefined behaviour fail the run. The window's own
# suite (shell_gtk, the shell's backend) runs without leak checks: GTK and WebKitGTK keep
# allocations for the process's life that the leak checker reports.
step "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g" \
  -DPAGEMINT_SANITIZE=ON -DPAGEMINT_AUTOMATION=ON -DPAGEMINT_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/asan" -j "$jobs"
sanitized() {
  (cd "$root/build/asan" &&
    ASAN_OPTIONS="detect_leaks=$1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j "$jobs" --timeout 900 "${@:2}")
}
sanitized 1 -LE '^shell_gtk$'
sanitized 0 -L '^shell_gtk$'

if [[ -x "$root/scripts/fuzz.sh" ]]; then
  step "fuzzing"
  bash "$root/scripts/fuzz.sh"
fi
echo "== all tests passed in ${SECONDS} s"
