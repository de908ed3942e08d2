#!/usr/bin/env python3
"""Start-up flash check: records one launch from the first frame to the editor and reports every
frame between the first splash frame and the editor that is lighter than the frames around it.

Launches the binary in a fresh virtual display and home, records the display with ffmpeg's X11
grabber, answers the language choice and the start screen with the keyboard (Enter picks the
focused first language, then the focused "create" button), and stops once the editor shows (a
light window for half a second). Each frame is reduced to its mean brightness over the window.
A flash is a frame (or a short run of frames, up to 0.3 s) brighter by more than --margin than
the frames on both sides of it; the splash's own animation moves far less than that.

usage: bench/startup_frames.py [binary, default build/release/pagemint] [--keep DIR] [--margin M]
Needs Xvfb, ffmpeg and xdotool (scripts/install-deps.sh installs them).
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402  (the same display, recorder and frame classes)

ROOT = startup.ROOT


def brightness(data, size):
    pixels = list(startup.window_pixels(data, size))
    return sum(0.299 * r + 0.587 * g + 0.114 * b for r, g, b in pixels) / len(pixels)


def flashes(series, margin, widest):
    """(start, end) index runs brighter than both neighbours by more than `margin`."""
    found = []
    i = 1
    while i < len(series) - 1:
        for width in range(1, widest + 1):
            j = i + width
            if j >= len(series):
                break
            inside = min(series[i:j])
            if inside > series[i - 1] + margin and inside > series[j] + margin:
                found.append((i, j - 1))
                i = j - 1
                break
        i += 1
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('binary', nargs='?', default=os.path.join(ROOT, 'build/release/pagemint'))
    parser.add_argument('--keep', help='folder for the frames around each flash and a brightness table')
    parser.add_argument('--margin', type=float, default=12.0, help='brightness step (0-255) that counts as a flash')
    parser.add_argument('--timeout', type=float, default=60.0)
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    for tool in ('Xvfb', 'ffmpeg', 'xdotool'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is needed (scripts/install-deps.sh)')
    series = []
    first_splash = None
    with startup.recorded_session(prefix='pagemint-frames-home-') as session:
        recorder = session.recorder
        launched = time.monotonic()
        session.launch(args.binary)
        light_since = None
        next_key = None
        while time.monotonic() - launched < args.timeout:
            time.sleep(0.1)
            for stamp, data in recorder.fresh_frames(launched):
                level = brightness(data, recorder.size)
                kind = startup.classify(data, recorder.size)
                series.append((stamp - launched, level, kind, data))
                if first_splash is None and kind.startswith('splash'):
                    first_splash = len(series) - 1
                if first_splash is not None and level > 150:
                    light_since = light_since if light_since is not None else stamp
                else:
                    light_since = None
            now = time.monotonic()
            if light_since is not None and now - light_since > 0.5:
                break
            # The language dialog and the start screen focus their first control; Enter takes it.
            if first_splash is not None and now - launched > 6 and (next_key is None or now >= next_key):
                subprocess.run(['xdotool', 'key', 'Return'], env=session.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                next_key = now + 1.0

    if first_splash is None:
        sys.exit('no splash frame was recorded')
    # The editor: the light run that the recording ends on (a light flash earlier is no editor).
    if series[-1][1] <= 150:
        sys.exit('the editor was never reached')
    editor = len(series) - 1
    while editor > first_splash and series[editor - 1][1] > 150:
        editor -= 1
    before = series[:first_splash]
    levels = [s[1] for s in series[first_splash:editor + 1]]
    found = flashes(levels, args.margin, widest=15)
    brightest_before = max((s[1] for s in before), default=0.0)
    print(f'{len(series)} frames; first splash frame at {series[first_splash][0]:.2f} s, editor at {series[editor][0]:.2f} s')
    print(f'before the splash: {len(before)} frames, brightest {brightest_before:.1f} (splash frame {levels[0]:.1f})')
    print(f'between: {len(levels)} frames, brightness {min(levels):.1f} to {max(levels[:-1] or levels):.1f}')
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        with open(os.path.join(args.keep, 'brightness.tsv'), 'w') as f:
            for t, level, kind, _ in series:
                f.write(f'{t:.3f}\t{level:.1f}\t{kind}\n')
    for start, end in found:
        a, b = first_splash + start, first_splash + end
        print(f'flash: {series[a][0]:.2f}-{series[b][0]:.2f} s, brightness {min(levels[start:end + 1]):.1f} '
              f'between {levels[start - 1]:.1f} and {levels[end + 1]:.1f}')
        if args.keep:
            startup.save_frame(series[a][3], recorder.size, os.path.join(args.keep, f'flash-{series[a][0]:.2f}.ppm'))
    bright_before = brightest_before > levels[0] + args.margin
    if bright_before:
        print('a frame before the splash is lighter than the splash')
    print('no flash' if not found and not bright_before else f'{len(found) + bright_before} flash(es)')
    sys.exit(1 if found or bright_before else 0)


if __name__ == '__main__':
    main()
