// The QR editor's working options and the snake_case record that elements store and the
// native side takes, kept in one place so the two never drift apart.

import type { QROptions, StoredQROptions } from './types'

export const VALID_QR_SHAPES: readonly string[] = Object.freeze([
  'square',
  'rounded',
  'dots',
  'circle',
  'circles',
  'diamond',
  'squircle',
])

/** A known shape, with the old plural 'circles' read as 'circle'; anything else is 'square'. */
export function normalizeQRShape(shape: unknown): string {
  if (shape === 'circles') return 'circle'
  return typeof shape === 'string' && VALID_QR_SHAPES.includes(shape) ? shape : 'square'
}

/** The working options under the stored member names; optional ones only when present. */
export function buildQRElementOptions(options: QROptions): StoredQROptions {
  const stored: StoredQROptions = {
    data: options.data,
    size: options.size,
    foreground_color: options.foregroundColor,
    background_color: options.backgroundColor,
    error_correction: options.errorCorrection,
    shape: options.shape,
  }
  if (options.colorMode === 'gradient' && options.gradient) {
    stored.foreground_gradient = {
      start_color: options.gradient.startColor,
      end_color: options.gradient.endColor,
      direction: options.gradient.direction,
    }
  }
  if (options.logoData !== undefined) stored.logo_data = options.logoData
  if (options.logoSizeRatio !== undefined) stored.logo_size_ratio = options.logoSizeRatio
  if (options.transparency !== undefined) stored.transparency = options.transparency
  if (options.cornerStyle !== undefined) stored.corner_style = options.cornerStyle
  if (options.logoVectorized !== undefined) stored.logo_vectorized = options.logoVectorized
  if (options.logoVectorData !== undefined) stored.logo_vector_data = options.logoVectorData
  return stored
}
