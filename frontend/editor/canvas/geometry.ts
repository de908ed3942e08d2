// Pure page geometry of the canvas: zoom, ruled lines, element boxes, fonts, clamping and the
// resize arithmetic. Millimetres on the page, CSS pixels on screen, points for font sizes.

import type { Margins, PositionBounds } from './types'
import {
  A4_HEIGHT_MM,
  A4_WIDTH_MM,
  MAX_ZOOM,
  MIN_ZOOM,
  PIXELS_TO_MM,
  POINTS_PER_MM,
} from '../context'
import { MAX_RULED_LINES } from '../../foundation/model'
import { formatDecimal } from '../../foundation/i18n/config'
import { CUSTOM_LINE_HEIGHTS, STANDARD_LINE_HEIGHTS } from './lineHeights'
import { FALLBACK_FACE_FAMILIES } from './webFonts'

export { A4_HEIGHT_MM, A4_WIDTH_MM, DEFAULT_ZOOM, MAX_ZOOM, MIN_ZOOM, PIXELS_TO_MM, POINTS_PER_MM } from '../context'

/** Side drawn for an image whose `width` or `height` is null, in millimetres. */
export const DEFAULT_IMAGE_PREVIEW_MM = 50
/** Pointer travel after which a resize locks to one axis. */
export const MOVEMENT_THRESHOLD_PX = 5
/** Smallest QR size a resize produces, pixels at 96 per inch. */
export const MIN_QR_SIZE_PX = 50
/** Smallest on-screen text height a resize works from. */
export const MIN_TEXT_HEIGHT_PX = 4
/** Smallest on-screen image side a resize produces. */
export const MIN_IMAGE_SIZE_PX = 8
/** An image's on-screen side at the start of a resize is raised to this. */
export const MIN_INITIAL_IMAGE_SIZE_PX = 10
/** A finger must travel this far before a touch drag moves anything. */
export const TOUCH_START_THRESHOLD_PX = 10
/** Mouse events emulated after a touch are ignored this long. */
export const TOUCH_SUPPRESSION_MS = 120
export const KEYBOARD_STEP_MM = 1
export const KEYBOARD_SHIFT_STEP_MM = 5

export function clampZoom(zoom: number, min: number, max: number): number {
  return Math.max(min, Math.min(max, zoom))
}

/** The zoom the canvas draws at; a value that is not a number is drawn at the lowest zoom. */
export function effectiveZoom(zoom: number): number {
  return Number.isFinite(zoom) ? clampZoom(zoom, MIN_ZOOM, MAX_ZOOM) : MIN_ZOOM
}

function clampMargin(value: number | undefined, max: number): number {
  const v = Number.isFinite(value) ? (value as number) : 0
  return Math.max(0, Math.min(max, v))
}

/** Margins each clamped to the page, so a preset with odd values still draws. */
export function clampMargins(margins: Margins): Margins {
  return {
    left: clampMargin(margins.left, A4_WIDTH_MM),
    right: clampMargin(margins.right, A4_WIDTH_MM),
    top: clampMargin(margins.top, A4_HEIGHT_MM),
    bottom: clampMargin(margins.bottom, A4_HEIGHT_MM),
  }
}

export interface MarginBox {
  left: number
  top: number
  width: number
  height: number
}

/** The margin area in screen pixels at zoom z, relative to the page's top-left corner. */
export function marginAreaBox(margins: Margins, z: number): MarginBox {
  const m = clampMargins(margins)
  return {
    left: m.left * z,
    top: m.top * z,
    width: Math.max(0, A4_WIDTH_MM * z - m.left * z - m.right * z),
    height: Math.max(0, A4_HEIGHT_MM * z - m.top * z - m.bottom * z),
  }
}

/** Composer points per millimetre and the page height in points, as the PDF composer uses them. */
const PT_PER_MM = Math.fround(2.83465)
const A4_HEIGHT_PT = Math.fround(841.89105)

/** The ruled lines of a page: `count` lines, line i at `firstMm + i · spacingMm` below the top of the margin area. */
export interface RuledLines {
  count: number
  firstMm: number
  spacingMm: number
}

const NO_LINES: RuledLines = Object.freeze({ count: 0, firstMm: 0, spacingMm: 0 })

/**
 * The lines the PDF composer draws for these settings, counted the way it counts them: in
 * single-precision points, floor((h − s − e) / d) saturated and capped at `MAX_RULED_LINES`,
 * none for a spacing or quotient that is not a positive finite number, and none below the page.
 */
export function ruledLines(
  margins: Margins,
  lineSpacingMm: number,
  startOffsetMm: number | null | undefined,
  endOffsetMm: number | null | undefined,
): RuledLines {
  const f = Math.fround
  const m = clampMargins(margins)
  const top = f(A4_HEIGHT_PT - f(f(m.top) * PT_PER_MM))
  const bottom = f(f(m.bottom) * PT_PER_MM)
  const h = f(top - bottom)
  const s = f(f(Number.isFinite(startOffsetMm) ? (startOffsetMm as number) : 0) * PT_PER_MM)
  const e = f(f(Number.isFinite(endOffsetMm) ? (endOffsetMm as number) : 0) * PT_PER_MM)
  const d = f(f(Number.isFinite(lineSpacingMm) ? lineSpacingMm : Number.NaN) * PT_PER_MM)
  if (!(d > 0) || !Number.isFinite(d) || h < f(s + e)) return NO_LINES
  const quotient = Math.floor(f(f(f(h - s) - e) / d))
  if (!(quotient > 0) || !Number.isFinite(quotient)) return NO_LINES
  let count = Math.min(quotient, MAX_RULED_LINES)
  // The composer stops at the first line that would fall below the page.
  const below = (i: number) => f(f(top - s) - f(f(i) * d)) < 0
  if (below(count - 1)) {
    let lo = 0
    let hi = count - 1
    while (lo < hi) {
      const mid = Math.floor((lo + hi) / 2)
      if (below(mid)) hi = mid
      else lo = mid + 1
    }
    count = lo
  }
  if (count === 0) return NO_LINES
  return { count, firstMm: s / PT_PER_MM, spacingMm: d / PT_PER_MM }
}

export interface WatermarkPlacement {
  /** Start of the baseline, millimetres from the page's left edge. */
  xMm: number
  /** Start of the baseline, millimetres below the page's top edge. */
  yFromTopMm: number
  /** Counter-clockwise turn about the start, degrees. */
  angle: number
  fontSizeMm: number
  /** The colour itself, drawn see-through by `opacity` (0 to 1) as the PDF does. */
  fill: string
  opacity: number
}

const utf8 = new TextEncoder()

/** Where and how the PDF composer prints a watermark, in page millimetres. */
export function watermarkPlacement(watermark: {
  text: string
  font_size: number
  color: readonly number[]
  opacity: number
  angle: number
}): WatermarkPlacement {
  const f = Math.fround
  const size = Number.isFinite(watermark.font_size) ? f(watermark.font_size) : 0
  const bytes = utf8.encode(watermark.text).length
  // The composer's estimate: 0.6 em per byte, half of it to the left of the page centre.
  const e = f(f(f(f(bytes * size) * -0.6) * 0.5) + f(297.63824))
  const opacity = Number.isFinite(watermark.opacity) ? Math.max(0, Math.min(1, Math.round(watermark.opacity * 1000) / 1000)) : 1
  const channel = (c: number | undefined) => Math.round(Math.max(0, Math.min(255, c ?? 0)))
  return {
    xMm: e / PT_PER_MM,
    yFromTopMm: A4_HEIGHT_MM - f(420.94553) / PT_PER_MM,
    angle: Number.isFinite(watermark.angle) ? watermark.angle : 0,
    fontSizeMm: size / PT_PER_MM,
    fill: `rgb(${channel(watermark.color[0])}, ${channel(watermark.color[1])}, ${channel(watermark.color[2])})`,
    opacity,
  }
}

/** Size, pixels, at which canvas text is laid out before it is scaled down to the zoom. */
export const TEXT_LAYOUT_PX = 256

/**
 * How much larger than shown a text is laid out. The webview rounds glyph advances to whole
 * pixels at the size it lays text out at; at a large size that rounding is negligible, so the
 * line keeps the length the PDF gives it at every zoom.
 */
export function textLayoutScale(fontPx: number): number {
  return Number.isFinite(fontPx) && fontPx > 0 && fontPx < TEXT_LAYOUT_PX ? TEXT_LAYOUT_PX / fontPx : 1
}

/** CJK text is printed this much lower than other text, millimetres. */
export const CJK_BASELINE_SHIFT_MM = 0.5

const CJK = /[\u4E00-\u9FFF\uAC00-\uD7AF\u3400-\u4DBF\u3040-\u30FF]/

export function hasCjk(text: string): boolean {
  return CJK.test(text)
}

/** A box in screen pixels inside the margin area: `left` and `top` from its top-left corner. */
export interface ScreenBox {
  left: number
  top: number
  width: number
  height: number
}

/** The screen box of an element whose bottom-left corner is at (x, y) millimetres. */
export function elementBox(x: number, y: number, widthPx: number, heightPx: number, usableHeightPx: number, z: number): ScreenBox {
  return { left: x * z, top: usableHeightPx - (y * z + heightPx), width: widthPx, height: heightPx }
}

export function qrSidePx(sizePx: number, z: number): number {
  return (sizePx / PIXELS_TO_MM) * z
}

export function fontSizePx(fontSizePt: number, z: number): number {
  return (fontSizePt * z) / POINTS_PER_MM
}

/** Width and height an image is drawn with, in millimetres. */
export function imagePreviewSizeMm(width: number | null, height: number | null): { width: number; height: number } {
  return { width: width ?? DEFAULT_IMAGE_PREVIEW_MM, height: height ?? DEFAULT_IMAGE_PREVIEW_MM }
}

/** The faces the PDF falls back to for characters a font lacks, in its order. */
export const FALLBACK_FAMILIES = FALLBACK_FACE_FAMILIES.map((family) => `"${family}"`).join(', ')
// Shipped faces of the standard fonts' metrics, so the canvas does not depend on the machine.
const HELVETICA = `"Liberation Sans", ${FALLBACK_FAMILIES}, sans-serif`
const TIMES = `"Liberation Serif", ${FALLBACK_FAMILIES}, serif`
const COURIER = `"Liberation Mono", ${FALLBACK_FAMILIES}, monospace`

export const BUILTIN_FONT_MAP: Readonly<Record<string, string>> = Object.freeze({
  Helvetica: HELVETICA,
  HelveticaBold: HELVETICA,
  HelveticaOblique: HELVETICA,
  HelveticaBoldOblique: HELVETICA,
  TimesRoman: TIMES,
  TimesBold: TIMES,
  TimesItalic: TIMES,
  TimesBoldItalic: TIMES,
  Courier: COURIER,
  CourierBold: COURIER,
  CourierOblique: COURIER,
  CourierBoldOblique: COURIER,
  Symbol: 'Symbol, serif',
  ZapfDingbats: 'ZapfDingbats, serif',
})

/** The CSS family list for a font name; a web font's name is quoted, so it cannot break out. */
export function mapFontToCSS(font: string): string {
  if (Object.prototype.hasOwnProperty.call(BUILTIN_FONT_MAP, font)) return BUILTIN_FONT_MAP[font] as string
  return `"${font.replace(/["\\]/g, '')}", ${FALLBACK_FAMILIES}, sans-serif`
}

/** The face whose metrics the PDF prints a standard font with; none for Symbol and ZapfDingbats. */
function standardMetricFamily(font: string): string | null {
  if (font.startsWith('Helvetica')) return 'Liberation Sans'
  if (font.startsWith('Times')) return 'Liberation Serif'
  if (font.startsWith('Courier')) return 'Liberation Mono'
  return null
}

/** The PDF's line step for a standard font it has no metric face for, in ems. */
const PLAIN_LINE_HEIGHT_EM = 1.15

/**
 * The distance between a text's baselines, in ems: the line height of the font's own face (a
 * web font the PDF cannot find prints in Helvetica), whatever faces the line's characters come
 * from. The canvas sets it as a fixed line height, so a fallback face cannot grow a line.
 */
export function lineHeightEm(font: string): number {
  if (Object.prototype.hasOwnProperty.call(BUILTIN_FONT_MAP, font)) {
    const family = standardMetricFamily(font)
    return family ? (STANDARD_LINE_HEIGHTS[family] as number) : PLAIN_LINE_HEIGHT_EM
  }
  if (Object.prototype.hasOwnProperty.call(CUSTOM_LINE_HEIGHTS, font)) return CUSTOM_LINE_HEIGHTS[font] as number
  return STANDARD_LINE_HEIGHTS['Liberation Sans'] as number
}

/** The text with each line break the PDF breaks at (LF, CR LF, a lone CR) as a line feed. */
export function canvasLineBreaks(text: string): string {
  return text.replace(/\r\n?/g, '\n')
}

export function fontWeightOf(font: string): 'bold' | 'normal' {
  return font.includes('Bold') ? 'bold' : 'normal'
}

export function fontStyleOf(font: string): 'italic' | 'normal' {
  return font.includes('Oblique') || font.includes('Italic') ? 'italic' : 'normal'
}

/** Millimetres one screen pixel spans, with one decimal. */
export function scaleNote(zoom: number): string {
  return formatDecimal(1 / zoom, 1)
}

/**
 * Clamps an element's bottom-left corner into the bounds. An element larger than the area rests
 * at its left or bottom edge; a missing size clamps by the anchor point only; a result that is not
 * finite gives the fallback.
 */
export function clampPositionToBounds(
  bounds: PositionBounds,
  x: number,
  y: number,
  fallbackX: number,
  fallbackY: number,
  width?: number | null,
  height?: number | null,
): { x: number; y: number } {
  const minX = Math.max(0, bounds.minX)
  const maxX = Math.max(minX, bounds.maxX)
  const minY = Math.max(0, bounds.minY)
  const maxY = Math.max(minY, bounds.maxY)
  const right = maxX - (width ?? 0)
  const top = maxY - (height ?? 0)
  const cx = right >= minX ? Math.max(minX, Math.min(x, right)) : minX
  const cy = top >= minY ? Math.max(minY, Math.min(y, top)) : minY
  if (!Number.isFinite(cx) || !Number.isFinite(cy)) return { x: fallbackX, y: fallbackY }
  return { x: cx, y: cy }
}

/**
 * The size the PDF gives an image, millimetres: both sides as stored (stretched), one side with
 * the picture's aspect, or its natural size at 96 pixels per inch shrunk to the usable width and
 * a height of 50 mm. Until the picture's pixel size is known a missing side is drawn at 50 mm.
 */
export function imageDrawSizeMm(
  width: number | null,
  height: number | null,
  natural: { width: number; height: number } | null,
  usableWidthMm: number,
): { width: number; height: number } {
  if (width !== null && height !== null) return { width, height }
  const nw = natural ? natural.width / PIXELS_TO_MM : 0
  const nh = natural ? natural.height / PIXELS_TO_MM : 0
  if (!(nw > 0) || !(nh > 0)) return imagePreviewSizeMm(width, height)
  const aspect = nw / nh
  if (width !== null) return { width, height: width / aspect }
  if (height !== null) return { width: aspect * height, height }
  const f = Math.min(usableWidthMm / nw, DEFAULT_IMAGE_PREVIEW_MM / nh, 1)
  const factor = Number.isFinite(f) ? f : 1
  return { width: nw * factor, height: nh * factor }
}

export type AxisLock = 'x' | 'y' | null

/** The delta a one-dimensional resize uses, and the axis lock after it. */
export function getEffectiveDelta(dx: number, dy: number, lock: AxisLock): { delta: number; lock: AxisLock } {
  if (lock === 'x') return { delta: dx, lock }
  if (lock === 'y') return { delta: dy, lock }
  if (Math.abs(dx) > MOVEMENT_THRESHOLD_PX || Math.abs(dy) > MOVEMENT_THRESHOLD_PX) {
    const axis: AxisLock = Math.abs(dx) > Math.abs(dy) ? 'x' : 'y'
    return { delta: axis === 'x' ? dx : dy, lock: axis }
  }
  return { delta: Math.abs(dx) > Math.abs(dy) ? dx : dy, lock: null }
}

export type ResizeStart =
  | { kind: 'qr'; startSizePx: number }
  | { kind: 'text'; startHeightPx: number }
  | { kind: 'image'; startWidthPx: number; startHeightPx: number; aspectRatio: number | null; lockAspect: boolean }

export type ResizeResult =
  | { kind: 'qr'; sizePx: number; lock: AxisLock }
  | { kind: 'text'; fontSizePt: number; lock: AxisLock }
  | { kind: 'image'; widthMm: number; heightMm: number; lock: AxisLock }

/** The next size for a resize from its start state by a pointer travel of (dx, dy) pixels. */
export function computeResizeResult(start: ResizeStart, dx: number, dy: number, z: number, lock: AxisLock): ResizeResult {
  switch (start.kind) {
    case 'qr': {
      const d = getEffectiveDelta(dx, dy, lock)
      return { kind: 'qr', sizePx: Math.max(MIN_QR_SIZE_PX, start.startSizePx + (d.delta / z) * PIXELS_TO_MM), lock: d.lock }
    }
    case 'text':
      return { kind: 'text', fontSizePt: (Math.max(MIN_TEXT_HEIGHT_PX, start.startHeightPx + dy) * POINTS_PER_MM) / z, lock }
    case 'image': {
      const r = start.aspectRatio
      if (start.lockAspect && r !== null && r > 0) {
        const d = getEffectiveDelta(dx, dy, lock)
        const w0 = Math.max(MIN_IMAGE_SIZE_PX, start.startWidthPx + d.delta)
        const h = Math.max(MIN_IMAGE_SIZE_PX, w0 / r)
        return { kind: 'image', widthMm: (h * r) / z, heightMm: h / z, lock: d.lock }
      }
      const w = Math.max(MIN_IMAGE_SIZE_PX, start.startWidthPx + dx)
      const h = Math.max(MIN_IMAGE_SIZE_PX, start.startHeightPx + dy)
      return { kind: 'image', widthMm: w / z, heightMm: h / z, lock }
    }
  }
}

/** The start state of an image resize at zoom z. */
export function imageResizeStart(width: number | null, height: number | null, z: number, lockAspect: boolean): ResizeStart {
  const w = width ?? DEFAULT_IMAGE_PREVIEW_MM
  const h = height ?? DEFAULT_IMAGE_PREVIEW_MM
  return {
    kind: 'image',
    startWidthPx: Math.max(MIN_INITIAL_IMAGE_SIZE_PX, w * z),
    startHeightPx: Math.max(MIN_INITIAL_IMAGE_SIZE_PX, h * z),
    aspectRatio: h === 0 ? null : w / h,
    lockAspect,
  }
}
