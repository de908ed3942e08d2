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

/**
 * Offsets of the ruled lines below the top of the margin area, in pixels. The first lies on the
 * start offset; none reaches into the end offset; a spacing that is not positive draws none.
 */
export function ruledLineOffsets(
  usableHeightPx: number,
  lineSpacingMm: number,
  startOffsetMm: number | null | undefined,
  endOffsetMm: number | null | undefined,
  z: number,
): number[] {
  const s = lineSpacingMm * z
  if (!Number.isFinite(s) || s <= 0) return []
  const a = (Number.isFinite(startOffsetMm) ? (startOffsetMm as number) : 0) * z
  const b = (Number.isFinite(endOffsetMm) ? (endOffsetMm as number) : 0) * z
  const count = Math.floor((usableHeightPx - a - b) / s)
  if (!Number.isFinite(count) || count <= 0) return []
  const offsets = new Array<number>(count)
  for (let i = 0; i < count; i++) offsets[i] = a + i * s
  return offsets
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

const HELVETICA = 'Helvetica, Arial, sans-serif'
const TIMES = '"Times New Roman", Times, serif'
const COURIER = '"Courier New", Courier, monospace'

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
  return `"${font.replace(/["\\]/g, '')}", sans-serif`
}

export function fontWeightOf(font: string): 'bold' | 'normal' {
  return font.includes('Bold') ? 'bold' : 'normal'
}

export function fontStyleOf(font: string): 'italic' | 'normal' {
  return font.includes('Oblique') || font.includes('Italic') ? 'italic' : 'normal'
}

/** Millimetres one screen pixel spans, with one decimal. */
export function scaleNote(zoom: number): string {
  return (1 / zoom).toFixed(1)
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
