// Pure pieces of the application's handlers: bounds, payload, ids, QR option conversion,
// resize clamps and the wording of the confirmations.

import { A4_HEIGHT_MM, A4_WIDTH_MM, type PositionBounds } from '../../editor/context'
import { initialQROptions, normalizeQRShape } from '../../foundation/model'
import type {
  Margins,
  QROptions,
  StoredImageElement,
  StoredQRElement,
  StoredTextElement,
  UITemplate,
  UITemplatePayload,
  Watermark,
} from '../../foundation/model'
import type { QRLengthDetail } from '../../foundation/presets'

const clampTo = (value: number, low: number, high: number): number => Math.max(low, Math.min(value, high))

/** The usable area inside the margins, each margin first clamped to the page. */
export function computePositionBounds(margins: Margins): PositionBounds {
  const side = (value: number, page: number) => clampTo(Number.isFinite(value) ? value : 0, 0, page)
  const left = side(margins.left, A4_WIDTH_MM)
  const right = side(margins.right, A4_WIDTH_MM)
  const top = side(margins.top, A4_HEIGHT_MM)
  const bottom = side(margins.bottom, A4_HEIGHT_MM)
  return {
    minX: 0,
    maxX: Math.max(0, A4_WIDTH_MM - left - right),
    minY: 0,
    maxY: Math.max(0, A4_HEIGHT_MM - top - bottom),
  }
}

/** The design as export, preview and save take it: empty lists and a null watermark left out. */
export function buildTemplatePayload(
  template: UITemplate,
  qrCodeElements: StoredQRElement[],
  textElements: StoredTextElement[],
  imageElements: StoredImageElement[],
  watermark: Watermark | null,
): UITemplatePayload {
  const payload: UITemplatePayload = {
    ...template,
    lineStartOffset: template.lineStartOffset ?? 0,
    lineEndOffset: template.lineEndOffset ?? 0,
  }
  if (qrCodeElements.length > 0) payload.qrCodeElements = qrCodeElements
  if (textElements.length > 0) payload.textElements = textElements
  if (imageElements.length > 0) payload.imageElements = imageElements
  if (watermark !== null) payload.watermark = watermark
  return payload
}

export function generateElementId(): string {
  return `element-${Date.now()}-${Math.random().toString(36).substring(2, 11)}`
}

export {
  buildQRElementOptions,
  normalizeQRShape as normalizeQrShape,
  VALID_QR_SHAPES as SUPPORTED_QR_SHAPES,
} from '../../foundation/model'

/** The QR editor's options for a loaded QR element. */
export function qrOptionsFromElement(element: StoredQRElement): QROptions {
  const o = element.options
  const options: QROptions = {
    ...initialQROptions,
    data: o.data,
    size: o.size,
    foregroundColor: o.foreground_color,
    backgroundColor: o.background_color,
    errorCorrection: o.error_correction,
    shape: normalizeQRShape(o.shape),
    colorMode: o.foreground_gradient ? 'gradient' : 'solid',
  }
  if (o.foreground_gradient) {
    options.gradient = {
      startColor: o.foreground_gradient.start_color,
      endColor: o.foreground_gradient.end_color,
      direction: o.foreground_gradient.direction,
    }
  }
  return options
}

export function newQRElement(id: string, position: { x: number; y: number }): StoredQRElement {
  return {
    type: 'qr',
    id,
    options: {
      data: '',
      size: 200,
      foreground_color: [0, 0, 0],
      background_color: [255, 255, 255],
      error_correction: 'M',
      shape: 'square',
      transparency: 100,
      corner_style: 'square',
    },
    position,
  }
}

export function newTextElement(id: string, position: { x: number; y: number }): StoredTextElement {
  return { type: 'text', id, text: '', font: 'Helvetica', font_size: 24, color: [0, 0, 0], position }
}

export function newImageElement(id: string, position: { x: number; y: number }): StoredImageElement {
  return { type: 'image', id, image_data: [], width: null, height: null, position }
}

/** A QR side in pixels, whole and within 50..500; null when not a number. */
export function clampQrSize(sizePx: number): number | null {
  if (!Number.isFinite(sizePx)) return null
  return clampTo(Math.round(sizePx), 50, 500)
}

/** A font size in points within 8..72 at one decimal; not a number gives 8. */
export function clampFontSize(fontSizePt: number): number {
  const value = Number.isFinite(fontSizePt) ? clampTo(fontSizePt, 8, 72) : 8
  return Math.round(value * 10) / 10
}

/** Image width within 5..210 and height within 5..297 millimetres, at two decimals. */
export function clampImageSize(widthMm: number, heightMm: number): { width: number; height: number } {
  const fix = (value: number, high: number) =>
    Math.round(clampTo(Number.isFinite(value) ? value : 5, 5, high) * 100) / 100
  return { width: fix(widthMm, A4_WIDTH_MM), height: fix(heightMm, A4_HEIGHT_MM) }
}

export const ZOOM_STEP = 0.5
export const zoomIn = (zoom: number): number => Math.min(4, zoom + ZOOM_STEP)
export const zoomOut = (zoom: number): number => Math.max(0.5, zoom - ZOOM_STEP)

export interface ConfirmationText {
  title: string
  message: string
}

function quoteLabel(label: string): string {
  // Cut by code point, so that a character outside the basic plane is never split.
  const chars = Array.from(label)
  return chars.length > 50 ? `${chars.slice(0, 50).join('')}...` : label
}

export function deleteQRConfirmation(element: StoredQRElement, index: number): ConfirmationText {
  const label = element.options.data === '' ? `QR code ${index + 1}` : element.options.data
  return {
    title: 'Delete QR Code',
    message: `Are you sure you want to delete "${quoteLabel(label)}"? This action cannot be undone.`,
  }
}

export function deleteTextConfirmation(element: StoredTextElement, index: number): ConfirmationText {
  const label = element.text === '' ? `Text element ${index + 1}` : element.text
  return {
    title: 'Delete Text Element',
    message: `Are you sure you want to delete "${quoteLabel(label)}"? This action cannot be undone.`,
  }
}

export function deleteImageConfirmation(index: number): ConfirmationText {
  return {
    title: 'Delete Image Element',
    message: `Are you sure you want to delete image element ${index + 1}? This action cannot be undone.`,
  }
}

/** The data-length warning before a template or preset whose QR data exceeds its level is applied. */
export function qrLengthWarningMessage(source: 'template' | 'preset', details: readonly QRLengthDetail[]): string {
  const n = details.length
  const plural = n > 1 ? 's' : ''
  const items = details
    .map((d) => `QR code (${d.errorCorrection}): ${d.dataLength} chars (limit: ${d.limit})`)
    .join(', ')
  return (
    `This ${source} contains ${n} QR code${plural} with data exceeding the limit for their error correction level${plural}. ` +
    `${items}. The ${source} will load, but editing these QR codes may require adjusting the error correction level or truncating the data. Do you want to continue?`
  )
}

export const LOAD_TEMPLATE_CONFIRMATION: ConfirmationText = Object.freeze({
  title: 'Load Template',
  message:
    'Loading a template will replace your current template. All unsaved changes will be lost. Are you sure you want to continue?',
})

export function loadPresetConfirmation(name: string): ConfirmationText {
  return {
    title: 'Load Preset',
    message: `Loading preset "${name}" will replace your current template. All unsaved changes will be lost. Are you sure you want to continue?`,
  }
}
