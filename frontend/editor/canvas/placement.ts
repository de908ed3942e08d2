// Where a new element goes: a spiral search outwards from a preferred corner for a spot that
// overlaps nothing already on the page. Millimetres, margin-area coordinates, y upwards.

import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import { PIXELS_TO_MM, POINTS_TO_MM } from '../context'
import type { ElementKind, PositionBounds } from './types'

export interface Size {
  width: number
  height: number
}

export interface Rect {
  position: { x: number; y: number }
  size?: Size | null
}

/** True when both rectangles have a size and their interiors meet; shared edges do not count. */
export function elementsOverlap(a: Rect, b: Rect): boolean {
  if (!a.size || !b.size) return false
  const aRight = a.position.x + a.size.width
  const aTop = a.position.y + a.size.height
  const bRight = b.position.x + b.size.width
  const bTop = b.position.y + b.size.height
  return !(a.position.x >= bRight || aRight <= b.position.x || a.position.y >= bTop || aTop <= b.position.y)
}

/** True when the rectangle lies wholly inside the bounds. */
export function isPositionValid(position: { x: number; y: number }, size: Size, bounds: PositionBounds): boolean {
  return (
    position.x >= bounds.minX &&
    position.y >= bounds.minY &&
    position.x + size.width <= bounds.maxX &&
    position.y + size.height <= bounds.maxY
  )
}

/**
 * Candidate corners: the start point, then rings of radius step, 2·step, … up to maxRadius, ring k
 * holding max(8, floor(2πk)) points anticlockwise, each ring turned a further eighth.
 */
export function* spiralPositions(x: number, y: number, step = 10, maxRadius = 200): Generator<{ x: number; y: number }> {
  yield { x, y }
  // A zero or broken step would never leave the start.
  if (!(step > 0) || !Number.isFinite(step) || !Number.isFinite(maxRadius)) return
  let theta = 0
  for (let k = 1; k * step <= maxRadius; k++) {
    const r = k * step
    const n = Math.max(8, Math.floor((2 * Math.PI * r) / step))
    for (let i = 0; i < n; i++) {
      yield { x: x + r * Math.cos(theta), y: y + r * Math.sin(theta) }
      theta += (2 * Math.PI) / n
    }
    theta += Math.PI / 4
  }
}

/** Normalised bounds: never below 0, never inverted. */
export function normalizeBounds(bounds: PositionBounds): PositionBounds {
  const minX = Math.max(0, bounds.minX)
  const minY = Math.max(0, bounds.minY)
  return { minX, maxX: Math.max(minX, bounds.maxX), minY, maxY: Math.max(minY, bounds.maxY) }
}

/** The corner to put the element at; when nothing is free, the clamped start. */
export function findNonOverlappingPosition(
  element: { size?: Size | null },
  others: readonly Rect[],
  bounds: PositionBounds,
  preferred?: { x: number; y: number } | null,
): { x: number; y: number } {
  const size = element.size
  if (!size) return preferred ?? { x: (bounds.minX + bounds.maxX) / 2, y: (bounds.minY + bounds.maxY) / 2 }
  const start = preferred ?? {
    x: (bounds.minX + bounds.maxX) / 2 - size.width / 2,
    y: (bounds.minY + bounds.maxY) / 2 - size.height / 2,
  }
  const clamp = (p: { x: number; y: number }) => ({
    x: Math.max(bounds.minX, Math.min(p.x, bounds.maxX - size.width)),
    y: Math.max(bounds.minY, Math.min(p.y, bounds.maxY - size.height)),
  })
  const step = Math.max(size.width, size.height) * 0.5
  const maxRadius = Math.max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY)
  for (const candidate of spiralPositions(start.x, start.y, step, maxRadius)) {
    const position = clamp(candidate)
    if (!isPositionValid(position, size, bounds)) continue
    const rect = { position, size }
    if (!others.some((other) => elementsOverlap(rect, other))) return position
  }
  return clamp(start)
}

/** Height in millimetres of a text of f points. */
const textHeightMm = (fontSizePt: number) => fontSizePt * POINTS_TO_MM

/** The rectangles of the elements on the page: QR codes, then texts, then images. */
export function occupiedRects(
  qrCodes: readonly StoredQRElement[],
  texts: readonly StoredTextElement[],
  images: readonly StoredImageElement[],
): Rect[] {
  const rects: Rect[] = []
  for (const qr of qrCodes) {
    const side = qr.options.size / PIXELS_TO_MM
    rects.push({ position: qr.position, size: { width: side, height: side } })
  }
  for (const text of texts) {
    const h = textHeightMm(text.font_size)
    rects.push({ position: text.position, size: { width: Math.max(20, 10 * h), height: 1.2 * h } })
  }
  for (const image of images) {
    const sized = image.width !== null && image.height !== null && image.width > 0 && image.height > 0
    rects.push({
      position: image.position,
      size: sized ? { width: image.width as number, height: image.height as number } : { width: 50, height: 50 },
    })
  }
  return rects
}

const NEW_QR_SIDE_MM = 200 / PIXELS_TO_MM
const NEW_TEXT_HEIGHT_MM = 1.2 * textHeightMm(24)
const NEW_TEXT_WIDTH_MM = Math.max(20, 10 * textHeightMm(24))

/** The rectangle a new element of the kind takes. */
export function newElementSize(kind: ElementKind): Size {
  switch (kind) {
    case 'qr':
      return { width: NEW_QR_SIDE_MM, height: NEW_QR_SIDE_MM }
    case 'text':
      return { width: NEW_TEXT_WIDTH_MM, height: NEW_TEXT_HEIGHT_MM }
    case 'image':
      return { width: 50, height: 50 }
  }
}

/** The corner a new element takes on an empty page with usable width W and height H. */
export function preferredSpot(kind: ElementKind, usableWidth: number, usableHeight: number): { x: number; y: number } {
  const size = newElementSize(kind)
  if (kind === 'qr') return { x: usableWidth / 2 - size.width / 2, y: (usableHeight - size.height) / 2 }
  return { x: 5, y: usableHeight - 5 - size.height }
}

const clampTo = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high))

/**
 * The place of a new element of the kind among the existing ones: the search from its preferred
 * spot, a fallback to that spot when the answer is not finite, then the final clamp (a text by
 * its anchor only along x).
 */
export function placeNewElement(
  kind: ElementKind,
  existing: readonly Rect[],
  positionBounds: PositionBounds,
): { x: number; y: number } {
  const b = normalizeBounds(positionBounds)
  const size = newElementSize(kind)
  const spot = preferredSpot(kind, b.maxX - b.minX, b.maxY - b.minY)
  const keepsWidth = kind !== 'text'
  let found = findNonOverlappingPosition({ size }, existing, b, spot)
  if (!Number.isFinite(found.x) || !Number.isFinite(found.y)) {
    found = {
      x: clampTo(spot.x, b.minX, b.maxX - (kind === 'qr' ? size.width : 0)),
      y: clampTo(spot.y, b.minY, b.maxY - size.height),
    }
  }
  return {
    x: clampTo(found.x, b.minX, b.maxX - (keepsWidth ? size.width : 0)),
    y: clampTo(found.y, b.minY, b.maxY - size.height),
  }
}
