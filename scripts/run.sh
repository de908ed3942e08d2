#!/usr/bin/env bash
# Installs what is needed, builds and starts Pagemint. Without a display it starts under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" release
cd "$root/build/release"
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" ./pagemint "$@"
fi
exec ./pagemint "$@"
