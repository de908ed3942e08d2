// Pure parts of the preview cache: byte fingerprints, MIME sniffing, cache keys and the options
// a QR preview is rendered with.

import { MAX_QR_SIZE_PX, MIN_QR_SIZE_PX } from '../../foundation/model'
import type { QROptions, StoredQRElement } from '../../foundation/model'
import { heldName } from '../../foundation/presets/held'

export const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] as const
export const GIF_SIGNATURE = [0x47, 0x49, 0x46, 0x38] as const
export const RIFF_SIGNATURE = [0x52, 0x49, 0x46, 0x46] as const
export const WEBP_SIGNATURE = [0x57, 0x45, 0x42, 0x50] as const

type Bytes = ArrayLike<number>

/** The indices a fingerprint reads, in order; at most 72 whatever the length. */
export function fingerprintSampleIndices(n: number): number[] {
  const picked: number[] = []
  const take = (from: number, count: number) => {
    for (let i = Math.max(0, from); i < Math.min(n, from + count); i++) picked.push(i)
  }
  take(0, Math.min(16, n))
  if (n > 16) {
    take(Math.floor(n / 2) - 4, 8)
    take(n - 16, 16)
  }
  if (n > 48) {
    const step = Math.floor((n - 32) / 5)
    for (let k = 1; k <= 4; k++) {
      const p = 16 + k * step
      if (p < n - 16) take(p, 8)
    }
  }
  return picked
}

/** Length and a 32-bit FNV-1a hash of sampled bytes, so multi-megabyte data keys cheaply. */
export function computeImageFingerprint(bytes: Bytes | null | undefined): string {
  const n = bytes ? bytes.length : 0
  if (!bytes || n === 0) return 'empty'
  // A photo that was still arriving when first drawn keeps its name: its samples change.
  const held = heldName(bytes)
  if (held) return held
  let hash = 2166136261
  for (const i of fingerprintSampleIndices(n)) {
    hash ^= (bytes[i] as number) & 0xff
    hash = Math.imul(hash, 16777619) >>> 0
  }
  return `${n}-${hash.toString(16).padStart(8, '0')}`
}

const startsWith = (bytes: Bytes, signature: readonly number[], at = 0) =>
  signature.every((value, i) => bytes[at + i] === value)

export function detectImageMimeType(bytes: Bytes): string {
  if (bytes.length < 2) return 'application/octet-stream'
  if (bytes[0] === 0xff && bytes[1] === 0xd8) return 'image/jpeg'
  if (bytes.length >= 8 && startsWith(bytes, PNG_SIGNATURE)) return 'image/png'
  if (bytes.length >= 4 && startsWith(bytes, GIF_SIGNATURE)) return 'image/gif'
  if (bytes.length >= 12 && startsWith(bytes, RIFF_SIGNATURE) && startsWith(bytes, WEBP_SIGNATURE, 8)) return 'image/webp'
  return 'application/octet-stream'
}

/** Equal for equal looks of one element; the position is left out, so moves never re-render. */
export function getQrCacheKey(element: StoredQRElement): string {
  const o = element.options
  const record: Record<string, unknown> = {}
  const put = (name: string, value: unknown) => {
    if (value !== undefined && value !== null) record[name] = value
  }
  put('data', o.data)
  put('size', o.size)
  put('foreground_color', o.foreground_color)
  put('background_color', o.background_color)
  put('error_correction', o.error_correction)
  put('shape', o.shape)
  put('foreground_gradient', o.foreground_gradient)
  record.logo_fingerprint = o.logo_data ? computeImageFingerprint(o.logo_data) : null
  put('logo_size_ratio', o.logo_size_ratio)
  put('transparency', o.transparency)
  put('corner_style', o.corner_style)
  return `${element.id}-${JSON.stringify(record)}`
}

/** The working options a preview of the stored element is rendered from. */
export function previewOptionsOf(element: StoredQRElement): QROptions {
  const o = element.options
  const options: QROptions = {
    data: o.data,
    // A loaded file may ask for any positive size; the preview is drawn within the editor's range.
    size: Math.min(MAX_QR_SIZE_PX, Math.max(MIN_QR_SIZE_PX, Math.round(Number.isFinite(o.size) ? o.size : MIN_QR_SIZE_PX))),
    foregroundColor: o.foreground_color,
    backgroundColor: o.background_color,
    errorCorrection: o.error_correction,
    shape: o.shape,
    colorMode: o.foreground_gradient ? 'gradient' : 'solid',
  }
  if (o.foreground_gradient) {
    options.gradient = {
      startColor: o.foreground_gradient.start_color,
      endColor: o.foreground_gradient.end_color,
      direction: o.foreground_gradient.direction,
    }
  }
  if (o.logo_data && o.logo_data.length > 0) {
    options.logoData = o.logo_data
    if (o.logo_size_ratio !== undefined && o.logo_size_ratio !== null) options.logoSizeRatio = o.logo_size_ratio
  }
  if (o.transparency !== undefined && o.transparency !== null) options.transparency = o.transparency
  if (o.corner_style !== undefined && o.corner_style !== null) options.cornerStyle = o.corner_style
  return options
}

export const hasQrData = (element: StoredQRElement) =>
  typeof element.options.data === 'string' && element.options.data.trim() !== ''
