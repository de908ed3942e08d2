#!/usr/bin/env python3
"""Writes the line height of each face a text element can be printed in (ascent + descent +
line gap, in ems, read through HarfBuzz as the PDF composer reads it) into
frontend/editor/canvas/lineHeights.ts, so the canvas steps its lines as the paper does rather
than by whatever fallback face a line happens to use. Run again after a face changes, from the
repository's top folder: fonts/line-heights.py"""
import ctypes
import glob
import pathlib

hb = ctypes.CDLL("libharfbuzz.so.0")
hb.hb_blob_create_from_file.restype = ctypes.c_void_p
hb.hb_blob_create_from_file.argtypes = [ctypes.c_char_p]
hb.hb_face_create.restype = ctypes.c_void_p
hb.hb_face_create.argtypes = [ctypes.c_void_p, ctypes.c_uint]
hb.hb_font_create.restype = ctypes.c_void_p
hb.hb_font_create.argtypes = [ctypes.c_void_p]
hb.hb_face_get_upem.argtypes = [ctypes.c_void_p]
hb.hb_ot_metrics_get_position_with_fallback.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_int32)]


def tag(s):
    return (ord(s[0]) << 24) | (ord(s[1]) << 16) | (ord(s[2]) << 8) | ord(s[3])


def line_height_em(path):
    face = hb.hb_face_create(hb.hb_blob_create_from_file(path.encode()), 0)
    font = hb.hb_font_create(face)
    upem = hb.hb_face_get_upem(face)
    values = []
    for t in ("hasc", "hdsc", "hlgp"):
        v = ctypes.c_int32(0)
        hb.hb_ot_metrics_get_position_with_fallback(font, tag(t), ctypes.byref(v))
        values.append(v.value)
    ascender, descender, gap = values
    if upem == 0:
        return 1.2
    return (ascender - descender + max(0, gap)) / upem


liberation = "/usr/share/fonts/truetype/liberation2"
standard = {}
for family in ("Sans", "Serif", "Mono"):
    # The canvas keys a standard font by its family alone, so its four styles must agree.
    styles = {line_height_em(f"{liberation}/Liberation{family}-{style}.ttf") for style in ("Regular", "Bold", "Italic", "BoldItalic")}
    if len(styles) != 1:
        raise SystemExit(f"Liberation {family}: the styles' line heights differ: {sorted(styles)}")
    standard[f"Liberation {family}"] = styles.pop()

custom = {}
for family in pathlib.Path("fonts/families.txt").read_text().split("\n"):
    if not family:
        continue
    slug = family.lower().replace(" ", "-")
    found = sorted(glob.glob(f"fonts/node_modules/@expo-google-fonts/{slug}/**/*_400Regular.ttf", recursive=True))
    custom[family] = line_height_em(found[0])


def entries(table):
    return "".join(f"  {name!r}: {value:.6f},\n" for name, value in table.items())


pathlib.Path("frontend/editor/canvas/lineHeights.ts").write_text(
    "// Made by fonts/line-heights.py: each printing face's line height in ems (ascent + descent +\n"
    "// line gap), the step the PDF puts between a text's lines.\n"
    "export const STANDARD_LINE_HEIGHTS: Readonly<Record<string, number>> = {\n"
    + entries(standard)
    + "}\n\nexport const CUSTOM_LINE_HEIGHTS: Readonly<Record<string, number>> = {\n"
    + entries(custom)
    + "}\n"
)
print(f"{len(standard) + len(custom)} faces")
