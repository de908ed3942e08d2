#!/usr/bin/env bash
# Runs the webview transport benchmark in a virtual display when there is none.
#   bench/shell_transport.sh [build dir, default build/test]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/test}
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bench_shell_transport"
fi
exec "$build/bench_shell_transport"
