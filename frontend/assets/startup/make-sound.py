#!/usr/bin/env python3
"""Writes the start-up sound: a soft pad with two bell chimes that loops without a seam.

Every partial completes a whole number of cycles in one loop, and each chime's tail is
carried into the next loop, so the element's looping playback has no click.
usage: make-sound.py <out.wav>
"""
import math
import struct
import sys
import wave

RATE = 22050
LOOP_S = 8.0
PEAK = 0.32


def snap(freq):
    # Whole cycles per loop: a multiple of 1 / LOOP_S.
    return round(freq * LOOP_S) / LOOP_S


# C major add9 pad, low and wide.
PAD = [(snap(f), a) for f, a in [(130.81, 0.30), (196.00, 0.22), (261.63, 0.20), (329.63, 0.14), (293.66, 0.08)]]
# Chimes: (start s, base Hz); bell partials at non-integer ratios for a glassy tone.
CHIMES = [(0.0, 523.25), (4.0, 659.25)]
BELL = [(1.0, 1.0), (2.76, 0.35), (5.40, 0.12)]


def pad(t):
    swell = 0.75 + 0.25 * math.cos(2 * math.pi * t / LOOP_S)
    return swell * sum(a * math.sin(2 * math.pi * f * t) for f, a in PAD)


def chime(t):
    total = 0.0
    for start, base in CHIMES:
        for back in (0.0, LOOP_S):  # this loop's strike and the tail of the previous one
            age = t - start + back
            if age < 0:
                continue
            attack = min(1.0, age / 0.01)
            for ratio, amp in BELL:
                total += attack * amp * math.exp(-age * 0.9 * ratio) * math.sin(2 * math.pi * base * ratio * age)
    return total


def main(out):
    n = int(RATE * LOOP_S)
    raw = [0.6 * pad(i / RATE) + 0.5 * chime(i / RATE) for i in range(n)]
    scale = PEAK / max(abs(v) for v in raw)
    frames = b''.join(struct.pack('<h', int(round(v * scale * 32767))) for v in raw)
    with wave.open(out, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == '__main__':
    main(sys.argv[1])
