#!/usr/bin/env bash
# The release binary as a user meets it: without a display it stops with status 101 and the
# start-up failure text; in a display (a virtual one of its own) it opens its 1200 x 800 window,
# paints the page, and when the window is closed the way a window manager closes it (a
# WM_DELETE_WINDOW message) it ends with status 0 within a few seconds. On a session bus it is
# one application: a second launch raises the first one's window and ends.
#   tests/release/smoke.sh [binary, default build/release/pagemint]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(realpath "${1:-$root/build/release/pagemint}")
render_limit=${PAGEMINT_SMOKE_RENDER_LIMIT:-120}  # seconds; generous for loaded CI machines
close_limit=5

work=$(mktemp -d)
xvfb=
app=
bus=
helpers=()
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null || true
  [[ -n $bus ]] && kill "$bus" 2>/dev/null || true
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
  # A helper killed just now may still be writing its caches into the home.
  for _ in $(seq 50); do rm -rf "$work" 2>/dev/null && break; sleep 0.1; done
}
trap cleanup EXIT
fail() {
  echo "release smoke test: $*" >&2
  for f in "$work"/app.out "$work"/app.err; do
    [[ -s $f ]] && { echo "--- $(basename "$f")" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}

# A fresh home, as on a machine that never ran the program.
fresh_home() {
  local home=$work/$1
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
  echo "HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/runtime"
}

echo "== release smoke test: $bin"
[[ -x $bin ]] || fail "no binary at $bin"
cc -O1 -o "$work/wm_close" "$root/tests/release/wm_close.c" -lX11 || fail "cannot build the close helper"

# 1. No display: status 101 and the start-up failure with the shell's error.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY $(fresh_home nodisplay) "$bin" >"$work/nodisplay.out" 2>"$work/nodisplay.err" </dev/null || status=$?
[[ $status == 101 ]] || fail "without a display the status is $status, not 101"
expected='Failed to start Deskhost application. This is a critical startup error that may be caused by: missing system dependencies, corrupted installation, or incompatible system configuration. Please check system requirements and try reinstalling the application.: DisplayUnavailable("cannot open display: no DISPLAY or WAYLAND_DISPLAY is set")'
[[ "$(cat "$work/nodisplay.err")" == "$expected" ]] || fail "without a display it says: $(cat "$work/nodisplay.err")"
echo "ok: no display gives status 101 and the start-up failure text"

# 2. A display of our own; Xvfb names its number once it listens.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

started=$(date +%s%N)
env $(fresh_home home) NO_COLOR=1 "$bin" >"$work/app.out" 2>"$work/app.err" </dev/null &
app=$!

# The mapped window, at its configured size. Polled rather than waited for in one call, so that
# a program that ends, or a display that goes away, is told apart from a slow start.
wait_for_window() {
  wid=
  local deadline=$(( $(date +%s) + render_limit ))
  while (( $(date +%s) < deadline )); do
    kill -0 "$app" 2>/dev/null || fail "the program ended before its window showed"
    wid=$(xdotool search --onlyvisible --name '^Pagemint$' 2>"$work/xdotool.err" | head -n1) || true
    [[ -n $wid ]] && break
    sleep 0.2
  done
}
wait_for_window
if [[ -z $wid ]]; then
  echo "--- xdotool: $(tail -n 3 "$work/xdotool.err")" >&2
  echo "--- windows on $DISPLAY:" >&2
  xwininfo -root -tree 2>&1 | grep -E '"[^"]+"' | head -n 20 >&2 || true
  fail "no visible window named Pagemint after ${render_limit} s"
fi
info=$(xwininfo -id "$wid")
grep -q 'Map State: IsViewable' <<<"$info" || fail "the window is not mapped"
size="$(awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w "x" h}' <<<"$info")"
[[ $size == 1200x800 ]] || fail "the window is $size, not 1200x800"
echo "ok: window $wid mapped at $size"

# The application has painted: far more colours than the plain window or the page's bare
# backdrop (about 200), which only the scripted splash with its texts and glows reaches.
painted=
deadline=$(( $(date +%s) + render_limit ))
while (( $(date +%s) < deadline )); do
  kill -0 "$app" 2>/dev/null || fail "the program ended while its page loaded"
  if import -window "$wid" "$work/shot.png" 2>/dev/null; then
    colours=$(convert "$work/shot.png" -format '%k' info: 2>/dev/null || echo 0)
    if (( colours > 1000 )); then
      painted=$colours
      break
    fi
  fi
  sleep 0.25
done
[[ -n $painted ]] || fail "the window stayed blank for ${render_limit} s"
echo "ok: page painted ($painted colours) $(( ($(date +%s%N) - started) / 1000000 )) ms after launch"

# The webview's own processes (page, network), which must not outlive the program for long.
mapfile -t helpers < <(pgrep -P "$app" || true)

# 3. Closed as a window manager closes it: the process ends by itself, with status 0.
"$work/wm_close" "$wid" || fail "cannot send WM_DELETE_WINDOW"
for _ in $(seq $((close_limit * 10))); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
  fail "still running ${close_limit} s after its window was closed"
fi
status=0
wait "$app" || status=$?
app=
[[ $status == 0 ]] || fail "ended with status $status after its window was closed"
echo "ok: closing the window ends the program with status 0"

# Its helper processes follow once they see it gone; until then they may still be writing into
# the home (shader caches), so nothing is removed before they end.
for _ in $(seq $((close_limit * 10))); do
  alive=0
  for pid in "${helpers[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
  (( alive )) || break
  sleep 0.1
done
(( ! alive )) || fail "the webview's processes still run ${close_limit} s after the program ended"
echo "ok: the webview's ${#helpers[@]} helper processes ended after it"
helpers=()

# 4. One application per session: on a session bus of its own, a second launch hands over to the
# running one, which raises its window, and ends with status 0; no second window appears.
bus_address=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=3 3>"$work/bus.pid") ||
  fail "cannot start a session bus"
bus=$(cat "$work/bus.pid")
home_env=$(fresh_home single)
env $home_env DBUS_SESSION_BUS_ADDRESS="$bus_address" NO_COLOR=1 "$bin" >"$work/app.out" 2>"$work/app.err" </dev/null &
app=$!
wait_for_window
[[ -n $wid ]] || fail "no window on the session bus after ${render_limit} s"
status=0
timeout 60 env $home_env DBUS_SESSION_BUS_ADDRESS="$bus_address" NO_COLOR=1 "$bin" >"$work/second.out" 2>&1 </dev/null || status=$?
[[ $status == 0 ]] || fail "the second launch ended with status $status: $(tail -n 3 "$work/second.out")"
grep -q 'already running' "$work/second.out" || fail "the second launch did not hand over: $(tail -n 3 "$work/second.out")"
for _ in $(seq 50); do grep -q 'raising it' "$work/app.out" && break; sleep 0.1; done
grep -q 'raising it' "$work/app.out" || fail "the running program was not asked to raise its window"
windows=$(xdotool search --onlyvisible --name '^Pagemint$' 2>/dev/null | wc -l)
[[ $windows == 1 ]] || fail "$windows windows named Pagemint after the second launch"
kill -0 "$app" 2>/dev/null || fail "the first program ended when the second launched"
echo "ok: a second launch raises the running window and ends with status 0"
"$work/wm_close" "$wid" || true
for _ in $(seq $((close_limit * 10))); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
wait "$app" 2>/dev/null || true
app=
