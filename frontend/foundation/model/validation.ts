import { MAX_QR_DATA_LENGTH, QR_CAPACITY_BY_LEVEL } from './constants'
import type { UITemplatePayload } from './types'

/** Raises unless the value is a list of exactly three integers 0 to 255. */
export function validateRGBColor(value: unknown, name: string): void {
  if (!Array.isArray(value)) throw new Error(`Invalid ${name}: must be an array of three integers`)
  if (value.length !== 3) throw new Error(`Invalid ${name}: must contain exactly 3 elements, got ${value.length}`)
  for (let i = 0; i < 3; i++) {
    const component: unknown = value[i]
    if (!Number.isInteger(component)) {
      throw new Error(`Invalid ${name}[${i}]: must be an integer, got ${typeof component}`)
    }
    if ((component as number) < 0 || (component as number) > 255) {
      throw new Error(`Invalid ${name}[${i}]: must be between 0 and 255, got ${String(component)}`)
    }
  }
}

/** Raises unless the value is a list of byte values. */
export function validateImageData(value: unknown): void {
  if (value instanceof Uint8Array) return
  if (!Array.isArray(value)) throw new Error('Invalid image_data: must be an array')
  const bytes = value as unknown[]
  for (let i = 0; i < bytes.length; i++) {
    const byte = bytes[i]
    // The common case (a small integer) takes one test; the messages are worked out only on failure.
    if (typeof byte === 'number' && (byte & 0xff) === byte) continue
    if (!Number.isInteger(byte)) throw new Error(`Invalid image_data[${i}]: must be an integer, got ${typeof byte}`)
    throw new Error(`Invalid image_data[${i}]: must be between 0 and 255, got ${String(byte)}`)
  }
}

/** The value limited to [min, max]; a NaN value gives min. */
export function clamp(value: number, min: number, max: number): number {
  if (min > max) throw new RangeError('min must be <= max')
  if (Number.isNaN(value)) return min
  return Math.max(min, Math.min(max, value))
}

/** As clamp, with the fallback for a NaN value. */
export function validateAndClamp(value: number, min: number, max: number, fallback: number = min): number {
  if (Number.isNaN(value)) return fallback
  return clamp(value, min, max)
}

export function validateOpacity(value: number): number {
  return validateAndClamp(value, 0, 1, 0)
}

/** Points; limited to [min, max], min for NaN. */
export function validateFontSize(value: number, min = 8, max = 72): number {
  return validateAndClamp(value, min, max, min)
}

export function validatePosition(value: number, min: number, max: number): number {
  return validateAndClamp(value, min, max, min)
}

/** Absent stays absent; else limited to [0.1, 0.3], or [0.1, 0.4] at level "H". */
export function validateLogoSizeRatio(ratio: number | undefined, fallback = 0.2, level = 'M'): number | undefined {
  if (ratio === undefined) return undefined
  return validateAndClamp(ratio, 0.1, level === 'H' ? 0.4 : 0.3, fallback)
}

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10]
const JPEG_SIGNATURE = [255, 216, 255]

function startsWith(bytes: ArrayLike<number>, signature: number[]): boolean {
  if (bytes.length < signature.length) return false
  return signature.every((byte, i) => bytes[i] === byte)
}

export function isValidPNGSignature(bytes: ArrayLike<number>): boolean {
  return startsWith(bytes, PNG_SIGNATURE)
}

export function isValidJPEGSignature(bytes: ArrayLike<number>): boolean {
  return startsWith(bytes, JPEG_SIGNATURE)
}

export interface FileSignatureResult {
  isValid: boolean
  detectedType: 'image/png' | 'image/jpeg' | null
  error: string | null
}

export function validateFileSignature(bytes: ArrayLike<number>, declaredType: string): FileSignatureResult {
  const png = isValidPNGSignature(bytes)
  const jpeg = !png && isValidJPEGSignature(bytes)
  const detectedType = png ? 'image/png' : jpeg ? 'image/jpeg' : null
  if (declaredType.startsWith('image/png') && !png) {
    return {
      isValid: false,
      detectedType,
      error: 'File signature does not match PNG MIME type. File may be corrupted or not a PNG image.',
    }
  }
  if ((declaredType.startsWith('image/jpeg') || declaredType.startsWith('image/jpg')) && !isValidJPEGSignature(bytes)) {
    return {
      isValid: false,
      detectedType,
      error: 'File signature does not match JPEG MIME type. File may be corrupted or not a JPEG image.',
    }
  }
  if (detectedType === null) {
    return {
      isValid: false,
      detectedType: null,
      error: 'File signature does not match PNG or JPEG format. Please select a valid image file.',
    }
  }
  return { isValid: true, detectedType, error: null }
}

/** The longest data the level holds, in UTF-16 code units. */
export function getQRCodeMaxLength(level: string): number {
  return Object.prototype.hasOwnProperty.call(QR_CAPACITY_BY_LEVEL, level)
    ? (QR_CAPACITY_BY_LEVEL[level] as number)
    : MAX_QR_DATA_LENGTH
}

export interface QRDataLengthResult {
  isValid: boolean
  error: string | null
  maxLength: number
}

export function validateQRCodeDataLength(data: string, level: string): QRDataLengthResult {
  const maxLength = getQRCodeMaxLength(level)
  if (data.length > maxLength) {
    return {
      isValid: false,
      error: `QR code data length (${data.length}) exceeds maximum allowed length (${maxLength} characters) for error correction level ${level}`,
      maxLength,
    }
  }
  return { isValid: true, error: null, maxLength }
}

export interface NonLatinScripts {
  hasArabic: boolean
  hasCJK: boolean
  hasCyrillic: boolean
  hasAny: boolean
}

type Ranges = ReadonlyArray<readonly [number, number]>
const ARABIC: Ranges = [[0x0600, 0x06ff], [0x0750, 0x077f], [0x08a0, 0x08ff], [0xfb50, 0xfdff], [0xfe70, 0xfeff]]
const CJK: Ranges = [
  [0x4e00, 0x9fff], [0x3400, 0x4dbf], [0x20000, 0x2a6df], [0x3040, 0x309f], [0x30a0, 0x30ff], [0xac00, 0xd7af],
]
const CYRILLIC: Ranges = [[0x0400, 0x04ff], [0x0500, 0x052f], [0x2de0, 0x2dff], [0xa640, 0xa69f]]

const inRanges = (code: number, ranges: Ranges): boolean => ranges.some(([lo, hi]) => code >= lo && code <= hi)

export function detectNonLatinScripts(text: string): NonLatinScripts {
  let hasArabic = false
  let hasCJK = false
  let hasCyrillic = false
  for (const char of text) {
    const code = char.codePointAt(0) as number
    if (code < 0x0400) continue
    hasArabic ||= inRanges(code, ARABIC)
    hasCJK ||= inRanges(code, CJK)
    hasCyrillic ||= inRanges(code, CYRILLIC)
  }
  return { hasArabic, hasCJK, hasCyrillic, hasAny: hasArabic || hasCJK || hasCyrillic }
}

/** Warnings about scripts the standard PDF fonts cannot show; text elements and QR data only. */
export function validateFontRequirements(payload: UITemplatePayload): string[] {
  const texts = [
    ...(payload.textElements ?? []).map((element) => element.text),
    ...(payload.qrCodeElements ?? []).map((element) => element.options.data),
  ]
  const found = { arabic: false, cjk: false, cyrillic: false }
  for (const text of texts) {
    if (typeof text !== 'string') continue
    const scripts = detectNonLatinScripts(text)
    found.arabic ||= scripts.hasArabic
    found.cjk ||= scripts.hasCJK
    found.cyrillic ||= scripts.hasCyrillic
  }
  const warnings: string[] = []
  if (found.arabic) {
    warnings.push(
      'Arabic characters detected. Built-in PDF fonts may not render these correctly. Consider implementing custom font embedding for proper Arabic support.',
    )
  }
  if (found.cjk) {
    warnings.push(
      'Chinese, Japanese, or Korean characters detected. Built-in PDF fonts may not render these correctly. Consider implementing custom font embedding for proper CJK support.',
    )
  }
  if (found.cyrillic) {
    warnings.push(
      'Cyrillic characters detected. Built-in PDF fonts may not render these correctly. Consider implementing custom font embedding for proper Cyrillic support.',
    )
  }
  return warnings
}
