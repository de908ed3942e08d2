#!/usr/bin/env python3
"""Start-up paint benchmark: how long the release window stays blank before the splash shows.

Launches the binary in a fresh virtual display with fresh HOME and XDG folders, records the
display with ffmpeg's X11 grabber (about 50 frames a second) and reports, from those frames,
the time from launch to the first non-blank frame of the window (anything but one plain colour),
to the first splash frame (the splash's violet backdrop over most of the window) and to the
first frame with the splash's content drawn over it (its light title and texts). Five runs by
default; the figures are the medians.

With --returning, every run starts in the same home, warmed by one unmeasured launch: the start of
a user who has opened the program before.

With --compare PROGRAM, each run also starts PROGRAM (another WebKitGTK application, such as the
system's help viewer) the same way and takes the time to its first non-blank frame and to its
content (the first frame after which its window stays unchanged for half a second); the ratio of
the medians is printed beside ours.

With --timeline, each run also prints when the shell's own start-up steps happened (its debug log:
window and webview created, page load started, committed and finished, the entry module, the
application module and the start-up sound handed to the page) beside the frames.

With --sound, each run also takes the time the start-up sound starts and reports it against the
splash content: the web process's GStreamer debug lines (on its standard error, stamped as they
arrive) tell when its audio output first renders sound (Web Audio) or when a media element's
pipeline starts playing. Without a sound server the output is GStreamer's null sink, whose clock
still runs, so the figure holds on a machine without audio. The run then waits for the sound (up
to --timeout after the content); the summary counts the runs whose sound started by 200 ms after
the content (a negative figure: the sound started while the splash's backdrop showed, before its
texts were drawn).

usage: bench/startup.py [binary, default build/release/pagemint] [--runs N] [--timeout S] [--keep DIR] [--returning]
                        [--compare PROGRAM] [--timeline] [--sound]
Needs Xvfb and ffmpeg (scripts/install-deps.sh installs both).
"""
import argparse
import contextlib
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCREEN_W, SCREEN_H = 1600, 1000
WIN_W, WIN_H = 1200, 800  # the window opens at the screen's top-left corner (no window manager)
SCALE = 8  # frames are analysed at 1/8 size: 150 x 100 pixels of window
FPS = 50


def start_display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ['Xvfb', '-displayfd', str(write_fd), '-screen', '0', f'{SCREEN_W}x{SCREEN_H}x24', '-nolisten', 'tcp'],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b''
    while not number.endswith(b'\n'):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError('Xvfb did not start')
        number += chunk
    os.close(read_fd)
    return xvfb, ':' + number.decode().strip()


class Recorder:
    """Reads scaled raw frames from ffmpeg and stamps each with its arrival time."""

    def __init__(self, display):
        w, h = SCREEN_W // SCALE, SCREEN_H // SCALE
        self.size = (w, h)
        self.frames = []
        self.seen = 0
        self.proc = subprocess.Popen(
            ['ffmpeg', '-loglevel', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-framerate', str(FPS),
             '-video_size', f'{SCREEN_W}x{SCREEN_H}', '-i', display, '-vf', f'scale={w}:{h}:flags=area',
             '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.first = threading.Event()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        w, h = self.size
        need = w * h * 3
        while True:
            data = self.proc.stdout.read(need)
            if not data or len(data) < need:
                return
            self.frames.append((time.monotonic(), data))
            self.first.set()

    def fresh_frames(self, since):
        """The frames come since the last call, less those stamped before `since`."""
        start, self.seen = self.seen, len(self.frames)
        return [(stamp, data) for stamp, data in self.frames[start:self.seen] if stamp >= since]

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        self.thread.join(5)


class Session:
    """One recorded display with its own home; `launch` starts the program to measure in it."""

    def __init__(self, env, home, recorder):
        self.env, self.home, self.recorder = env, home, recorder
        self.app = None

    def launch(self, program, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        self.app = subprocess.Popen([program], env=self.env, cwd=self.home, stdout=stdout, stderr=stderr)
        return self.app


# The web process's GStreamer debug lines that mark the start-up sound starting: Web Audio's output
# starting to render for good (the page may open it early and hold it until the sound's first
# segment is scheduled: the start that is not followed by a stop), or an audio element's pipeline
# going from PAUSED to PLAYING (the intro video's pipeline is left out).
SOUND_DEBUG = 'webkitaudiodestination:5,webkitmediaplayer:5'
WEB_AUDIO_START = re.compile(rb'notifyIsPlaying: Is playing: true')
WEB_AUDIO_STOP = re.compile(rb'notifyIsPlaying: Is playing: false')
SOUND_SETTLED = 1.0  # seconds a start must last to count
AUDIO_PLAYER = re.compile(rb'Creating pipeline for (audio|video) player')
PLAYER_NAME = re.compile(rb'createGSTPlayBin:<([^>]+)>')
PLAYER_PLAYING = re.compile(rb':<([^>]+)> Changed state from PAUSED to PLAYING')


class SoundWatch:
    """Reads the application's standard error and stamps the first line that marks the sound."""

    def __init__(self, stream):
        self.started = None
        self.audio_players = set()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def settled(self):
        return self.started is not None and time.monotonic() - self.started >= SOUND_SETTLED

    def _read(self, stream):
        kind = None
        for line in iter(stream.readline, b''):
            stamp = time.monotonic()
            if self.settled():
                continue
            if WEB_AUDIO_START.search(line):
                self.started = self.started or stamp
            elif WEB_AUDIO_STOP.search(line):
                self.started = None
            elif (made := AUDIO_PLAYER.search(line)):
                kind = made.group(1)
            elif kind and (named := PLAYER_NAME.search(line)):
                if kind == b'audio':
                    self.audio_players.add(named.group(1))
                kind = None
            elif (playing := PLAYER_PLAYING.search(line)) and playing.group(1) in self.audio_players:
                self.started = stamp


@contextlib.contextmanager
def recorded_session(home=None, prefix='pagemint-bench-home-'):
    """A fresh virtual display, recording, whose HOME and XDG folders are `home` (a fresh folder,
    removed afterwards, when none is given). The launched program is stopped on the way out."""
    xvfb, display = start_display()
    fresh = home is None
    if fresh:
        home = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=f'{home}/.config',
               XDG_DATA_HOME=f'{home}/.local/share', XDG_CACHE_HOME=f'{home}/.cache', NO_COLOR='1')
    env.pop('WAYLAND_DISPLAY', None)
    recorder = Recorder(display)
    session = Session(env, home, recorder)
    try:
        if not recorder.first.wait(10):
            raise RuntimeError('ffmpeg records no frames')
        yield session
    finally:
        if session.app:
            session.app.terminate()
            try:
                session.app.wait(5)
            except subprocess.TimeoutExpired:
                session.app.kill()
        recorder.stop()
        xvfb.terminate()
        xvfb.wait()
        if fresh:
            shutil.rmtree(home, ignore_errors=True)


def window_pixels(data, size):
    w, _ = size
    ww, wh = WIN_W // SCALE, WIN_H // SCALE
    for y in range(wh):
        row = data[(y * w) * 3:(y * w + ww) * 3]
        for x in range(ww):
            yield row[x * 3], row[x * 3 + 1], row[x * 3 + 2]


def classify(data, size):
    """'blank' (one plain colour, the empty screen included), 'splash' (its backdrop only),
    'splash-content' (with its texts), or 'other'."""
    pixels = list(window_pixels(data, size))
    first = pixels[0]
    plain = all(abs(p[0] - first[0]) + abs(p[1] - first[1]) + abs(p[2] - first[2]) < 12 for p in pixels)
    if plain:
        return 'blank'
    # The splash: a violet radial gradient (blue above red above green) over most of the window,
    # dark navy at its corners; the intro video that follows is letter-boxed in pure black.
    violet = sum(1 for r, g, b in pixels if b > 60 and b > r + 10 and r > g + 10)
    top = pixels[: WIN_W // SCALE]
    letterboxed = all(r + g + b < 6 for r, g, b in top)
    if violet > len(pixels) * 0.4 and not letterboxed:
        light = sum(1 for r, g, b in pixels if r > 180 and g > 180 and b > 180)
        return 'splash-content' if light > len(pixels) * 0.002 else 'splash'
    return 'other'


def settled_content(frames, launched, hold=0.5):
    """First non-blank frame time, and the time of the first frame the screen then keeps for `hold` s."""
    first = None
    since = None
    last = None
    for stamp, data in frames:
        if stamp < launched:
            continue
        if first is None:
            pixels = data[0::97]
            if max(pixels) - min(pixels) < 12:
                continue
            first = stamp - launched
        if last is not None and data == last:
            if stamp - since >= hold:
                return first, since - launched
        else:
            since = stamp
        last = data
    return first, None


def compare_run(program, timeout):
    with recorded_session(prefix='pagemint-bench-other-') as session:
        launched = time.monotonic()
        session.launch(program)
        result = (None, None)
        while time.monotonic() - launched < timeout:
            time.sleep(0.25)
            result = settled_content(list(session.recorder.frames), launched)
            if result[1] is not None:
                break
        return result


# The page's files whose hand-over marks a step of the start: (pattern of the served path, step).
SERVED_STEPS = [
    (re.compile(r'^/assets/index-[^/]*\.js$'), 'entry module served'),
    (re.compile(r'^/assets/App-[^/]*\.js$'), 'application module served'),
    (re.compile(r'^/sounds/'), 'start-up sound served'),
]


def timeline_of(log_text, launched_wall):
    """(seconds after launch, step) for the shell's start-up lines of a debug log: the window, the
    page's load steps and the first hand-over of the files that mark the page's own start."""
    import datetime
    steps = []
    seen = set()
    for line in log_text.splitlines():
        what = None
        if 'Window created' in line:
            what = 'window and webview created'
        elif 'Page load' in line:
            what = 'page load ' + line.rsplit('step=', 1)[-1]
        elif 'Asset served' in line and (path := re.search(r'path=(\S+)', line)):
            what = next((step for pattern, step in SERVED_STEPS if pattern.search(path.group(1))), None)
            if what in seen:
                what = None
        if what is None:
            continue
        seen.add(what)
        stamp = datetime.datetime.strptime(line.split()[0], '%Y-%m-%dT%H:%M:%S.%fZ').replace(tzinfo=datetime.timezone.utc)
        steps.append((stamp.timestamp() - launched_wall, what))
    return steps


def one_run(binary, keep_dir, index, timeout, home=None, timeline=False, sound=False):
    with recorded_session(home) as session:
        recorder = session.recorder
        if timeline:
            session.env['PAGEMINT_LOG'] = 'pagemint::shell=debug,info'
            log_file = open(os.path.join(session.home, 'pagemint.log'), 'w+')
        if sound:
            session.env['GST_DEBUG'] = SOUND_DEBUG
            session.env['GST_DEBUG_NO_COLOR'] = '1'
            session.env.pop('PULSE_SERVER', None)
        launched = time.monotonic()
        launched_wall = time.time()
        app = session.launch(binary, stdout=log_file if timeline else subprocess.DEVNULL,
                             stderr=subprocess.PIPE if sound else subprocess.DEVNULL)
        watch = SoundWatch(app.stderr) if sound else None
        first_paint = splash = content = None
        while time.monotonic() - launched < timeout and content is None:
            time.sleep(0.05)
            for stamp, data in recorder.fresh_frames(launched):
                kind = classify(data, recorder.size)
                if kind != 'blank' and first_paint is None:
                    first_paint = stamp - launched
                if kind.startswith('splash') and splash is None:
                    splash = stamp - launched
                    if keep_dir:
                        save_frame(data, recorder.size, os.path.join(keep_dir, f'run{index}-splash.ppm'))
                if kind == 'splash-content':
                    content = stamp - launched
                    if keep_dir:
                        save_frame(data, recorder.size, os.path.join(keep_dir, f'run{index}-content.ppm'))
                    break
        sound_start = None
        if watch:
            waited = time.monotonic()
            while not watch.settled() and time.monotonic() - waited < timeout and app.poll() is None:
                time.sleep(0.05)
            sound_start = None if watch.started is None else watch.started - launched
        if timeline:
            log_file.flush()
            log_file.seek(0)
            steps = timeline_of(log_file.read(), launched_wall)
            steps += [(t, n) for t, n in ((first_paint, 'first non-blank frame'), (splash, 'first splash frame (page parsed)'),
                                          (content, 'splash content (scripts ran, first render)'),
                                          (sound_start, 'start-up sound starts')) if t is not None]
            print(f'timeline of run {index + 1}: process start 0.00 s; ' +
                  '; '.join(f'{n} {t:.2f} s' for t, n in sorted(steps)), flush=True)
        if sound:
            return first_paint, splash, content, sound_start
        return first_paint, splash, content


def save_frame(data, size, path):
    w, h = size
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (w, h) + data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('binary', nargs='?', default=os.path.join(ROOT, 'build/release/pagemint'))
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--timeout', type=float, default=30, help='seconds to wait for the splash per run')
    parser.add_argument('--keep', help='folder for the first splash frame of each run')
    parser.add_argument('--timeline', action='store_true', help="print the shell's start-up steps of each run")
    parser.add_argument('--compare', help='another program started the same way in each run, for a ratio')
    parser.add_argument('--sound', action='store_true',
                        help='also take when the start-up sound starts, against the splash content')
    parser.add_argument('--returning', action='store_true',
                        help='one home for every run, warmed by an unmeasured first launch (the caches a user '
                             'has from the second start on: shaders, media registry, fonts)')
    args = parser.parse_args()
    # The app starts in its fresh home folder, so a relative path is taken from here first.
    args.binary = os.path.abspath(args.binary)
    for tool in ('Xvfb', 'ffmpeg'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is needed (scripts/install-deps.sh)')
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    names = ('first non-blank frame', 'first splash frame', 'splash content')
    figures = [[], [], []]
    other = [[], []]
    sound_after = []  # sound start minus splash content per run; None when either is missing
    home = tempfile.mkdtemp(prefix='pagemint-bench-home-') if args.returning else None
    try:
        if home:
            one_run(args.binary, None, -1, args.timeout, home)
        for i in range(args.runs):
            times = one_run(args.binary, args.keep, i, args.timeout, home, args.timeline, args.sound)
            line = f'run {i + 1}: ' + ', '.join(f"{n} {'none' if t is None else f'{t:.2f} s'}" for n, t in zip(names, times))
            if args.sound:
                content, started = times[2], times[3]
                times = times[:3]
                after = None if content is None or started is None else started - content
                sound_after.append(after)
                line += ', sound start ' + ('none' if started is None else f'{started:.2f} s') + \
                        ('' if after is None else f' ({after * 1000:+.0f} ms after the splash content)')
            print(line, flush=True)
            for column, t in zip(figures, times):
                column.append(args.timeout if t is None else t)
            if args.compare:
                theirs = compare_run(args.compare, args.timeout)
                print(f'run {i + 1}: {os.path.basename(args.compare)} first non-blank frame '
                      + ', content '.join('none' if t is None else f'{t:.2f} s' for t in theirs), flush=True)
                for column, t in zip(other, theirs):
                    column.append(args.timeout if t is None else t)
    finally:
        if home:
            shutil.rmtree(home, ignore_errors=True)
    print(f'median of {args.runs}: ' + ', '.join(f'{n} {statistics.median(c):.2f} s' for n, c in zip(names, figures)))
    if args.sound:
        heard = [a for a in sound_after if a is not None]
        by = sum(1 for a in heard if a <= 0.2)
        within = sum(1 for a in heard if abs(a) <= 0.2)
        median = f'{statistics.median(heard) * 1000:+.0f} ms' if heard else 'none'
        print(f'sound start minus splash content, median of the {len(heard)} runs with both: {median}; '
              f'started by 200 ms after the content in {by} of {args.runs} runs ({within} within 200 ms either side); '
              f'no sound in {args.runs - len(heard)}')
    if args.compare:
        name = os.path.basename(args.compare)
        ours, theirs = statistics.median(figures[2]), statistics.median(other[1])
        print(f'{name}, median of {args.runs}: first non-blank frame {statistics.median(other[0]):.2f} s, content {theirs:.2f} s; '
              f'our splash content / its content: {ours / theirs:.2f}')


if __name__ == '__main__':
    main()
