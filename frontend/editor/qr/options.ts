import type { GradientDirection, QROptions, RgbColor, StoredQRElement, StoredQROptions } from '../../foundation/model/types'
import { getQRCodeMaxLength, validateLogoSizeRatio } from '../../foundation/model/validation'
import { MAX_LOGO_FILE_SIZE_BYTES } from '../../foundation/model/constants'
import { formatDecimal } from '../../foundation/i18n/config'

export { MAX_LOGO_FILE_SIZE_BYTES }

export interface LabelledOption<T extends string = string> {
  value: T
  labelKey: string
  /** English text when the key is missing from a table. */
  fallback: string
}

const option = <T extends string>(value: T, labelKey: string, fallback: string): LabelledOption<T> =>
  Object.freeze({ value, labelKey, fallback })

export const SHAPE_OPTIONS: readonly LabelledOption[] = Object.freeze([
  option('square', 'qrEditor.shapeSquare', 'Square'),
  option('rounded', 'qrEditor.shapeRounded', 'Rounded'),
  option('dots', 'qrEditor.shapeDots', 'Dots'),
  option('circle', 'qrEditor.shapeCircle', 'Circle'),
  option('diamond', 'qrEditor.shapeDiamond', 'Diamond'),
  option('squircle', 'qrEditor.shapeSquircle', 'Squircle'),
])

export { VALID_QR_SHAPES as VALID_SHAPES, normalizeQRShape as normalizeShape } from '../../foundation/model/qr'

export const CORNER_STYLE_OPTIONS: readonly LabelledOption[] = Object.freeze([
  option('square', 'qrEditor.cornerStyleSquare', 'square'),
  option('rounded', 'qrEditor.cornerStyleRounded', 'rounded'),
  option('diamond', 'qrEditor.cornerStyleDiamond', 'diamond'),
  option('circle', 'qrEditor.cornerStyleCircle', 'circle'),
])

export const GRADIENT_DIRECTION_OPTIONS: readonly LabelledOption<GradientDirection>[] = Object.freeze([
  option<GradientDirection>('diagonal', 'qrEditor.gradientDirectionDiagonal', 'Diagonal'),
  option<GradientDirection>('vertical', 'qrEditor.gradientDirectionVertical', 'Vertical'),
  option<GradientDirection>('horizontal', 'qrEditor.gradientDirectionHorizontal', 'Horizontal'),
])

export const ERROR_CORRECTION_OPTIONS: readonly LabelledOption[] = Object.freeze([
  option('L', 'qrEditor.errorCorrectionL', 'L - Low (~7%)'),
  option('M', 'qrEditor.errorCorrectionM', 'M - Medium (~15%)'),
  option('Q', 'qrEditor.errorCorrectionQ', 'Q - Quartile (~25%)'),
  option('H', 'qrEditor.errorCorrectionH', 'H - High (~30%)'),
])

export const DEFAULT_GRADIENT_DIRECTION: GradientDirection = 'diagonal'
export const DEFAULT_LOGO_SIZE_RATIO = 0.2
export const MAX_LOGO_SIDE_PX = 8000
export const LOGO_JPEG_QUALITY = 0.92
export const PREVIEW_DEBOUNCE_MS = 300
export const MESSAGE_TIME_MS = 5000
export const LOGO_ACCEPT = 'image/png,image/jpeg,image/jpg'

const WHITE: RgbColor = [255, 255, 255]
const isWhite = (c: readonly number[]) => c.length === 3 && c.every((v) => v === 255)

function copyColor(color: readonly number[]): RgbColor {
  return [color[0] ?? 0, color[1] ?? 0, color[2] ?? 0]
}

/** Working options from an element's stored options. */
export function convertElementOptionsToQROptions(stored: StoredQROptions): QROptions {
  const result: QROptions = {
    data: stored.data,
    size: stored.size,
    foregroundColor: copyColor(stored.foreground_color),
    backgroundColor: copyColor(stored.background_color),
    errorCorrection: stored.error_correction,
    shape: stored.shape === 'circles' ? 'circle' : stored.shape,
    colorMode: 'solid',
    transparency:
      typeof stored.transparency === 'number' ? stored.transparency : isWhite(stored.background_color) ? 100 : 0,
    cornerStyle: stored.corner_style ?? 'square',
  }
  const gradient = stored.foreground_gradient
  if (gradient && gradient.start_color && gradient.end_color && gradient.direction) {
    result.colorMode = 'gradient'
    result.gradient = {
      startColor: copyColor(gradient.start_color),
      endColor: copyColor(gradient.end_color),
      direction: gradient.direction,
    }
  }
  if (stored.logo_data != null) result.logoData = stored.logo_data
  if (stored.logo_size_ratio != null) result.logoSizeRatio = stored.logo_size_ratio
  if (stored.logo_vectorized != null) result.logoVectorized = stored.logo_vectorized
  if (stored.logo_vector_data != null) result.logoVectorData = stored.logo_vector_data
  return result
}

export const EMPTY_PANEL_OPTIONS: Readonly<QROptions> = Object.freeze({
  data: '',
  size: 100,
  foregroundColor: [0, 0, 0] as RgbColor,
  backgroundColor: WHITE,
  errorCorrection: 'M',
  shape: 'square',
  colorMode: 'solid' as const,
  transparency: 100,
})

/**
 * The options the panel shows: the selected element's own, and nothing else. Undo and redo
 * change the element, so the panel follows them and never brings back values they took away.
 */
export function shownOptions(element: StoredQRElement | null): QROptions {
  if (!element) return { ...EMPTY_PANEL_OPTIONS, foregroundColor: [0, 0, 0], backgroundColor: [255, 255, 255] }
  return convertElementOptionsToQROptions(element.options)
}

/** Text cut to `max` characters with "..." after it when longer. */
export function cutLabel(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}...` : text
}

export interface DataChange {
  data: string
  /** The capacity when the text had to be cut, else null. */
  truncatedTo: number | null
}

export function limitData(text: string, level: string): DataChange {
  const max = getQRCodeMaxLength(level)
  return text.length > max ? { data: text.slice(0, max), truncatedTo: max } : { data: text, truncatedTo: null }
}

export function withColorMode(options: QROptions, mode: 'solid' | 'gradient'): QROptions {
  if (mode === options.colorMode) return options
  if (mode === 'gradient') {
    const fg = copyColor(options.foregroundColor)
    return {
      ...options,
      colorMode: 'gradient',
      gradient: { startColor: fg, endColor: copyColor(fg), direction: DEFAULT_GRADIENT_DIRECTION },
    }
  }
  const start = options.gradient?.startColor
  return { ...options, colorMode: 'solid', foregroundColor: start ? copyColor(start) : options.foregroundColor }
}

/** The two gradient ends the pickers show. */
export function gradientEnds(options: QROptions): [RgbColor, RgbColor] {
  const g = options.gradient
  if (g && g.startColor && g.endColor && g.direction) return [g.startColor, g.endColor]
  return [options.foregroundColor, options.foregroundColor]
}

type GradientEdit = { startColor: RgbColor } | { endColor: RgbColor } | { direction: GradientDirection }

export function withGradientEdit(options: QROptions, edit: GradientEdit): QROptions {
  if (options.colorMode !== 'gradient') return options
  const [startColor, endColor] = gradientEnds(options)
  const gradient = { startColor, endColor, direction: options.gradient?.direction ?? DEFAULT_GRADIENT_DIRECTION, ...edit }
  const next: QROptions = { ...options, gradient }
  if ('startColor' in edit) next.foregroundColor = edit.startColor
  return next
}

export function withBackground(options: QROptions, color: RgbColor): QROptions {
  return { ...options, backgroundColor: color, transparency: isWhite(color) ? 100 : 0 }
}

/** The size to store, or null when the slider's text is no size in 50..500. */
export function parseSize(text: string): number | null {
  const value = parseInt(text, 10)
  return Number.isInteger(value) && value >= 50 && value <= 500 ? value : null
}

export const SIZE_SLIDER_STEP = 10

/**
 * The size a slider move stores. A size off the slider's grid (left by a handle resize) is shown
 * exactly, with a fine step, and the first move from it lands on the grid in its direction.
 */
export function sliderSize(text: string, current: number): number | null {
  const value = parseSize(text)
  if (value === null || current % SIZE_SLIDER_STEP === 0) return value
  const snapped =
    value > current
      ? Math.ceil(value / SIZE_SLIDER_STEP) * SIZE_SLIDER_STEP
      : Math.floor(value / SIZE_SLIDER_STEP) * SIZE_SLIDER_STEP
  return Math.min(500, Math.max(50, snapped))
}

export function parseTransparency(text: string): number {
  const value = parseInt(text, 10)
  if (!Number.isFinite(value)) return 0
  return Math.min(100, Math.max(0, value))
}

export function normalizeLevel(level: string): string {
  return level === 'L' || level === 'M' || level === 'Q' || level === 'H' ? level : 'M'
}

export function logoSliderMax(level: string): number {
  return level === 'H' ? 40 : 30
}

export function logoRatioFromSlider(text: string, level: string): number {
  return validateLogoSizeRatio(Number(text) / 100, DEFAULT_LOGO_SIZE_RATIO, level) ?? DEFAULT_LOGO_SIZE_RATIO
}

export function logoSizeWarning(ratio: number | undefined, level: string): string | null {
  if ((ratio ?? DEFAULT_LOGO_SIZE_RATIO) <= 0.3) return null
  return level === 'H'
    ? 'Warning: Logo sizes above 30% may reduce scanning reliability. Test thoroughly on multiple devices.'
    : 'Warning: For logos above 30%, use error correction level H (High) for better scanning reliability.'
}

/** The options without any logo; the ratio stays unless `dropRatio`. */
export function withoutLogo(options: QROptions, dropRatio: boolean): QROptions {
  const next: QROptions = { ...options, logoVectorized: false }
  delete next.logoData
  delete next.logoVectorData
  if (dropRatio) delete next.logoSizeRatio
  return next
}

export function withLogo(options: QROptions, bytes: Uint8Array, data: string): QROptions {
  const next: QROptions = {
    ...options,
    data,
    logoData: bytes,
    logoSizeRatio: options.logoSizeRatio ?? DEFAULT_LOGO_SIZE_RATIO,
    logoVectorized: false,
  }
  delete next.logoVectorData
  return next
}

export function withVectorLogo(options: QROptions, svg: string): QROptions {
  return { ...options, logoVectorized: true, logoVectorData: svg }
}

export function withRasterLogo(options: QROptions): QROptions {
  const next: QROptions = { ...options, logoVectorized: false }
  delete next.logoVectorData
  return next
}

/** Megabytes with one decimal, as the size message shows them. */
export function megabytes(bytes: number): string {
  return formatDecimal(bytes / 1_000_000, 1)
}
