import type { QROptions } from '../model/types'
import { validateLogoSizeRatio, validateQRCodeDataLength } from '../model/validation'
import { buildQRElementOptions } from '../model/qr'
import { getDeskhostUnavailableError, isDeskhostContext, waitForDeskhostIPCCallable } from '../readiness'
import { ensureError } from './errors'
import { invoke } from './loaders'

/** The `generate_qr_code` options of the editor's record: the stored form, with the logo ratio clamped for the level. */
export function buildQRCodeArguments(options: QROptions): Record<string, unknown> {
  const args: Record<string, unknown> = { ...buildQRElementOptions(options) }
  if (options.logoSizeRatio !== undefined) {
    args.logo_size_ratio = validateLogoSizeRatio(options.logoSizeRatio, 0.2, options.errorCorrection)
  }
  return args
}

/** A PNG image of the QR code, as the native command answers it. */
export async function generateQRCode(options: QROptions): Promise<number[]> {
  if (!isDeskhostContext()) throw new Error(getDeskhostUnavailableError())
  if (typeof options.data !== 'string' || options.data.trim() === '') throw new Error('QR code data cannot be empty')
  const length = validateQRCodeDataLength(options.data, options.errorCorrection)
  if (!length.isValid) throw new Error(length.error ?? 'QR code data length validation failed')
  try {
    return await invoke<number[]>('generate_qr_code', { options: buildQRCodeArguments(options) })
  } catch (failure) {
    throw ensureError(failure)
  }
}

/** The SVG text of a traced raster logo. */
export async function vectorizeLogo(logoData: ArrayLike<number>): Promise<string> {
  if (!isDeskhostContext()) throw new Error(getDeskhostUnavailableError())
  await waitForDeskhostIPCCallable(5000, 100)
  const bytes = Array.isArray(logoData) ? logoData : Array.prototype.slice.call(logoData)
  try {
    return await invoke<string>('vectorize_logo', { logoData: bytes })
  } catch (failure) {
    throw ensureError(failure)
  }
}
