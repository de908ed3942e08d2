#!/usr/bin/env python3
"""Writes the characters the PDF's fallback faces can print, as code point ranges, into
frontend/editor/canvas/printableRanges.ts (the canvas leaves out, and the editor names, what
no face prints). Run again after the fallback faces change: fonts/printable-ranges.py"""
import pathlib
import subprocess

FACES = [
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "fonts/node_modules/@expo-google-fonts/noto-sans-arabic/400Regular/NotoSansArabic_400Regular.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
] + [
    f"/usr/share/fonts/truetype/noto/NotoSans{script}-Regular.ttf"
    for script in pathlib.Path("fonts/scripts.txt").read_text().split()
]

ranges = []
for face in FACES:
    out = subprocess.run(["fc-query", "-i", "0", "-f", "%{charset}", face], check=True, capture_output=True, text=True).stdout
    for part in out.split():
        a, _, b = part.partition("-")
        ranges.append((int(a, 16), int(b or a, 16)))
ranges.sort()
merged = []
for a, b in ranges:
    if merged and a <= merged[-1][1] + 1:
        merged[-1][1] = max(merged[-1][1], b)
    else:
        merged.append([a, b])
flat = ",".join(f"0x{a:x},0x{b:x}" for a, b in merged)
target = pathlib.Path("frontend/editor/canvas/printableRanges.ts")
target.write_text(
    "// Made by fonts/printable-ranges.py: the code points the PDF's fallback faces print, as\n"
    "// first, last pairs in ascending order.\n"
    f"export const PRINTABLE_RANGES: readonly number[] = [{flat}]\n"
)
print(f"{len(merged)} ranges")
