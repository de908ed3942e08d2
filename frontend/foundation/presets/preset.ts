import { makeElementId, uniqueIdTaker } from '../model/ids'
import type {
  Margins,
  Position,
  RgbColor,
  StoredImageElement,
  StoredQRElement,
  StoredTextElement,
  UITemplate,
  Watermark,
} from '../model/types'
import { getQRCodeMaxLength } from '../model/validation'
import { MAX_TEXT_LENGTH } from '../model/constants'
import { arrayToBase64, base64ToArray } from './base64'

export const PRESET_VERSION = '1.0'

/**
 * Most elements a preset file may bring, all kinds together. Every element is drawn on the page
 * and listed in the side bar; tens of thousands of them stall the window for minutes. The bound
 * lies far past any letter designed by hand, so a design the editor saved opens again.
 */
export const MAX_PRESET_ELEMENTS = 5000

export interface PresetTextElement {
  id?: string | null
  text: string
  font: string
  font_size: number
  color: RgbColor
  position: Position
}

export interface PresetImageElement {
  id?: string | null
  /** Base64 in the file; the bytes themselves when the shell has decoded them already. */
  image_data_base64: string | Uint8Array
  width?: number | null
  height?: number | null
  position: Position
}

export interface PresetTemplate {
  lineSpacing: number
  margins: Margins
  lineStartOffset?: number | null
  lineEndOffset?: number | null
  /** Older files hold a single QR code here; it wins over `qrCodeElements`. */
  qrCode?: StoredQRElement | null
  qrCodeElements?: StoredQRElement[] | null
  textElements?: PresetTextElement[] | null
  imageElements?: PresetImageElement[] | null
  watermark?: Watermark | null
}

export interface TemplatePreset {
  version: string
  template: PresetTemplate
  metadata?: Record<string, string> | null
}

/** The design settings that go into a preset: the template plus its watermark. */
export interface TemplateWithWatermark extends UITemplate {
  watermark?: Watermark | null
}

export interface DeserializedTemplate {
  template: TemplateWithWatermark
  qrCodeElements: StoredQRElement[]
  textElements: StoredTextElement[]
  imageElements: StoredImageElement[]
}

export const allowedErrorCorrections: readonly string[] = Object.freeze(['L', 'M', 'Q', 'H'])
export const allowedShapes: readonly string[] = Object.freeze([
  'square', 'rounded', 'dots', 'circle', 'circles', 'diamond', 'squircle',
])
const allowedDirections: readonly string[] = ['horizontal', 'vertical', 'diagonal']

/** Builds the preset object (not yet text); members that are not written are left out. */
export function serializeTemplate(
  template: TemplateWithWatermark,
  qrCodeElements: StoredQRElement[],
  textElements: StoredTextElement[],
  imageElements: StoredImageElement[],
): TemplatePreset {
  return buildPreset(template, qrCodeElements, textElements, imageElements, (bytes) => arrayToBase64(bytes))
}

/**
 * A preset file's text (indented by two spaces) in pieces around its pictures: the file is
 * parts[0], the standard Base64 of pictures[0], parts[1], and so on. The shell's text-file
 * writer puts the Base64 in, so the page neither builds nor carries a design's largest text.
 */
export interface PresetFileText {
  parts: string[]
  pictures: Uint8Array[]
}

export function serializeTemplateText(
  template: TemplateWithWatermark,
  qrCodeElements: StoredQRElement[],
  textElements: StoredTextElement[],
  imageElements: StoredImageElement[],
): PresetFileText {
  // A mark no design holds (random per save) stands in each picture's text, to be cut at.
  const random = new Uint8Array(16)
  globalThis.crypto.getRandomValues(random)
  const mark = `pagemint-picture-${Array.from(random, (b) => b.toString(16).padStart(2, '0')).join('')}-`
  const pictures: Uint8Array[] = []
  const preset = buildPreset(template, qrCodeElements, textElements, imageElements, (bytes) => {
    pictures.push(bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes))
    return `${mark}${pictures.length - 1}.`
  })
  const text = JSON.stringify(preset, null, 2)
  const parts: string[] = []
  let from = 0
  pictures.forEach((_, i) => {
    const at = text.indexOf(`${mark}${i}.`, from)
    parts.push(text.slice(from, at))
    from = at + `${mark}${i}.`.length
  })
  parts.push(text.slice(from))
  return { parts, pictures }
}

/** The file text of serializeTemplateText's pieces, as the shell writes it. */
export function joinPresetFileText({ parts, pictures }: PresetFileText): string {
  return parts.reduce((text, part, i) => text + part + (i < pictures.length ? arrayToBase64(pictures[i] as Uint8Array) : ''), '')
}

function buildPreset(
  template: TemplateWithWatermark,
  qrCodeElements: StoredQRElement[],
  textElements: StoredTextElement[],
  imageElements: StoredImageElement[],
  picture: (bytes: StoredImageElement['image_data']) => string,
): TemplatePreset {
  const out: PresetTemplate = { lineSpacing: template.lineSpacing, margins: template.margins }
  if (template.lineStartOffset != null) out.lineStartOffset = template.lineStartOffset
  if (template.lineEndOffset != null) out.lineEndOffset = template.lineEndOffset
  // A logo is written as the file's JSON list of byte values, whatever the design holds it in.
  if (qrCodeElements.length > 0) out.qrCodeElements = qrCodeElements.map(withLogoAsList)
  if (textElements.length > 0) {
    out.textElements = textElements.map(({ text, font, font_size, color, position }) => ({
      text,
      font,
      font_size,
      color,
      position,
    }))
  }
  // An image without a file yet has nothing to keep, and an empty Base64 text would make the
  // file unreadable.
  const filled = imageElements.filter((image) => image.image_data && image.image_data.length > 0)
  if (filled.length > 0) {
    out.imageElements = filled.map((image) => ({
      image_data_base64: picture(image.image_data),
      width: image.width,
      height: image.height,
      position: image.position,
    }))
  }
  if (template.watermark != null) out.watermark = template.watermark
  return { version: PRESET_VERSION, template: out, metadata: { created: new Date().toISOString() } }
}

function withLogoAsList(element: StoredQRElement): StoredQRElement {
  const logo = element.options.logo_data
  if (!(logo instanceof Uint8Array)) return element
  return { ...element, options: { ...element.options, logo_data: Array.from(logo) } }
}

/** A file's logo as the bytes the design holds. */
function withLogoAsBytes(element: StoredQRElement): StoredQRElement {
  const logo = element.options.logo_data
  if (!Array.isArray(logo)) return element
  return { ...element, options: { ...element.options, logo_data: Uint8Array.from(logo) } }
}

// Shape rules of a parsed preset file.

type Obj = Record<string, unknown>
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v)
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)
const isAbsent = (v: unknown): boolean => v === undefined || v === null
const isColor = (v: unknown): boolean =>
  Array.isArray(v) && v.length === 3 && v.every((c) => isNumber(c) && c >= 0 && c <= 255)
const isPosition = (v: unknown): boolean => isObject(v) && isNumber(v.x) && isNumber(v.y)
const isOptionalSize = (v: unknown): boolean => isAbsent(v) || (isNumber(v) && v >= 0)
const isByteList = (v: unknown): boolean => {
  if (v instanceof Uint8Array) return true
  if (!Array.isArray(v)) return false
  for (let i = 0; i < v.length; i++) {
    const b: unknown = v[i]
    if (typeof b !== 'number' || (b & 255) !== b) return false
  }
  return true
}
const isOptionalList = (v: unknown, entry: (e: unknown) => boolean): boolean =>
  isAbsent(v) || (Array.isArray(v) && v.every(entry))

function isQRElement(v: unknown): boolean {
  if (!isObject(v) || !isObject(v.options) || !isPosition(v.position)) return false
  const o = v.options
  const gradient = o.foreground_gradient
  return (
    typeof o.data === 'string' &&
    isNumber(o.size) &&
    o.size > 0 &&
    isColor(o.foreground_color) &&
    isColor(o.background_color) &&
    allowedErrorCorrections.includes(o.error_correction as string) &&
    allowedShapes.includes(o.shape as string) &&
    (gradient === undefined ||
      (isObject(gradient) &&
        isColor(gradient.start_color) &&
        isColor(gradient.end_color) &&
        allowedDirections.includes(gradient.direction as string))) &&
    // The rest of the options is not judged, but what the page would handle as bytes or text
    // must be that: a logo of another kind takes the canvas and the hand-over down.
    (isAbsent(o.logo_data) || isByteList(o.logo_data)) &&
    (isAbsent(o.logo_vector_data) || typeof o.logo_vector_data === 'string')
  )
}

function isTextElement(v: unknown): boolean {
  return (
    isObject(v) &&
    typeof v.text === 'string' &&
    // No longer than the text panel itself lets a text grow.
    v.text.length <= MAX_TEXT_LENGTH &&
    typeof v.font === 'string' &&
    isNumber(v.font_size) &&
    v.font_size > 0 &&
    isColor(v.color) &&
    isPosition(v.position)
  )
}

function isImageElement(v: unknown): boolean {
  const data = isObject(v) ? v.image_data_base64 : undefined
  return (
    isObject(v) &&
    (typeof data === 'string' || data instanceof Uint8Array) &&
    data.length > 0 &&
    isOptionalSize(v.width) &&
    isOptionalSize(v.height) &&
    isPosition(v.position)
  )
}

function isWatermark(v: unknown): boolean {
  return (
    isObject(v) &&
    typeof v.text === 'string' &&
    isNumber(v.font_size) &&
    v.font_size > 0 &&
    isColor(v.color) &&
    isNumber(v.opacity) &&
    v.opacity >= 0 &&
    v.opacity <= 1 &&
    isNumber(v.angle)
  )
}

const listLength = (v: unknown): number => (Array.isArray(v) ? v.length : 0)

function isTemplate(v: unknown): boolean {
  if (!isObject(v)) return false
  // Counted before any entry is looked at, so a huge list is turned away at once.
  const elements =
    (isAbsent(v.qrCode) ? listLength(v.qrCodeElements) : 1) + listLength(v.textElements) + listLength(v.imageElements)
  if (elements > MAX_PRESET_ELEMENTS) return false
  const m = v.margins
  return (
    isNumber(v.lineSpacing) &&
    isObject(m) &&
    isNumber(m.top) &&
    isNumber(m.bottom) &&
    isNumber(m.left) &&
    isNumber(m.right) &&
    (isAbsent(v.lineStartOffset) || isNumber(v.lineStartOffset)) &&
    (isAbsent(v.lineEndOffset) || isNumber(v.lineEndOffset)) &&
    (isAbsent(v.qrCode) || isQRElement(v.qrCode)) &&
    isOptionalList(v.qrCodeElements, isQRElement) &&
    isOptionalList(v.textElements, isTextElement) &&
    isOptionalList(v.imageElements, isImageElement) &&
    (isAbsent(v.watermark) || isWatermark(v.watermark))
  )
}

/** True when a parsed JSON value has the shape of a preset file. */
export function validatePreset(value: unknown): value is TemplatePreset {
  if (!isObject(value) || typeof value.version !== 'string' || !isTemplate(value.template)) return false
  const metadata = value.metadata
  return isAbsent(metadata) || (isObject(metadata) && Object.values(metadata).every((e) => typeof e === 'string'))
}

export const isTemplatePreset = validatePreset

/** No earlier version needs converting. */
export function migrateTemplatePreset(preset: TemplatePreset): TemplatePreset {
  return preset
}

/** The design of a parsed preset; raises on a bad preset and returns nothing of it then. */
export function deserializeTemplate(value: unknown): DeserializedTemplate {
  if (!validatePreset(value)) throw new Error('Invalid preset: preset structure validation failed')
  const preset = migrateTemplatePreset(value)
  if (preset.version !== PRESET_VERSION) {
    throw new Error(`Unsupported preset version: ${preset.version}. Expected: ${PRESET_VERSION}`)
  }
  const source = preset.template
  if (source.lineSpacing < 0 || source.lineSpacing > 100) {
    throw new Error(`Invalid preset: lineSpacing must be between 0 and 100 (inclusive), got ${source.lineSpacing}`)
  }
  for (const side of ['top', 'bottom', 'left', 'right'] as const) {
    const margin = source.margins[side]
    if (margin < 0) throw new Error(`Invalid preset: margins.${side} must be non-negative, got ${margin}`)
  }

  const template: TemplateWithWatermark = { lineSpacing: source.lineSpacing, margins: source.margins }
  if ('lineStartOffset' in source) template.lineStartOffset = source.lineStartOffset ?? null
  if ('lineEndOffset' in source) template.lineEndOffset = source.lineEndOffset ?? null

  // One id space for the whole design, in reading order: QR codes, texts, images.
  const take = uniqueIdTaker()
  const takeId = (id: unknown, prefix: string, index?: number) => take(id, () => makeElementId(prefix, index))
  const keepQR = (element: StoredQRElement, index?: number): StoredQRElement => ({
    ...withLogoAsBytes(element),
    id: takeId(element.id, 'qr-', index),
    type: 'qr',
  })
  const qrCodeElements =
    source.qrCode != null
      ? [keepQR(source.qrCode)]
      : (source.qrCodeElements ?? []).map((element, index) => keepQR(element, index))

  const textElements = (source.textElements ?? []).map(
    (element): StoredTextElement => ({
      type: 'text',
      id: takeId(element.id, 'text-'),
      text: element.text,
      font: element.font,
      font_size: element.font_size,
      color: element.color,
      position: element.position,
    }),
  )

  const imageElements = (source.imageElements ?? []).map((element, index): StoredImageElement => {
    const data = element.image_data_base64
    let bytes: Uint8Array
    try {
      bytes = data instanceof Uint8Array ? data : base64ToArray(data)
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err)
      throw new Error(`Invalid preset: image element at index ${index} has invalid base64 image data: ${message}`, {
        cause: err,
      })
    }
    return {
      type: 'image',
      id: takeId(element.id, 'image-'),
      image_data: bytes,
      width: element.width ?? null,
      height: element.height ?? null,
      position: element.position,
    }
  })

  if (source.watermark != null) template.watermark = source.watermark
  return { template, qrCodeElements, textElements, imageElements }
}

export interface QRLengthDetail {
  id: string
  dataLength: number
  limit: number
  errorCorrection: string
}

/** QR elements whose data is longer than their level holds; the load is not refused for it. */
export function validateQRCodeLengths(elements: StoredQRElement[]): {
  hasExceedingCodes: boolean
  details: QRLengthDetail[]
} {
  const details: QRLengthDetail[] = []
  for (const element of elements) {
    const limit = getQRCodeMaxLength(element.options.error_correction)
    const dataLength = element.options.data.length
    if (dataLength > limit) {
      details.push({ id: element.id, dataLength, limit, errorCorrection: element.options.error_correction })
    }
  }
  return { hasExceedingCodes: details.length > 0, details }
}
