import type { Margins, QROptions, RgbColor, UITemplate } from './types'
import { MAX_CONCURRENCY_CONFIG, MAX_CONCURRENT_PDF_GENERATIONS_CONFIG } from './config'

export const DEFAULT_LINE_SPACING = 10
export const DEFAULT_LINE_START_OFFSET = 0
export const DEFAULT_LINE_END_OFFSET = 0
/** Most ruled lines a page holds, the same bound the PDF composer applies. */
export const MAX_RULED_LINES = 3_000_000
export const DEFAULT_MARGINS: Readonly<Margins> = Object.freeze({ top: 20, bottom: 20, left: 20, right: 20 })
/** Pixels at 96 per inch. */
export const DEFAULT_QR_SIZE = 200
export const DEFAULT_FOREGROUND_COLOR: Readonly<RgbColor> = Object.freeze([0, 0, 0] as RgbColor)
export const DEFAULT_BACKGROUND_COLOR: Readonly<RgbColor> = Object.freeze([255, 255, 255] as RgbColor)
export const DEFAULT_ERROR_CORRECTION = 'M'
export const DEFAULT_QR_SHAPE = 'square'
export const DEFAULT_QR_CORNER_STYLE = 'square'
export const DEFAULT_COLOR_MODE = 'solid'
export const DEFAULT_TRANSPARENCY_WHITE = 100

export const initialTemplate: UITemplate = {
  lineSpacing: DEFAULT_LINE_SPACING,
  margins: { ...DEFAULT_MARGINS },
  lineStartOffset: DEFAULT_LINE_START_OFFSET,
  lineEndOffset: DEFAULT_LINE_END_OFFSET,
}

export const initialQROptions: QROptions = {
  data: '',
  size: DEFAULT_QR_SIZE,
  foregroundColor: [0, 0, 0],
  backgroundColor: [255, 255, 255],
  errorCorrection: DEFAULT_ERROR_CORRECTION,
  shape: DEFAULT_QR_SHAPE,
  colorMode: DEFAULT_COLOR_MODE,
  transparency: DEFAULT_TRANSPARENCY_WHITE,
  cornerStyle: DEFAULT_QR_CORNER_STYLE,
}

/** Longest QR data per error-correction level, in UTF-16 code units. */
export const QR_CAPACITY_BY_LEVEL: Readonly<Record<string, number>> = Object.freeze({
  L: 2953,
  M: 2331,
  Q: 1663,
  H: 1273,
})
/** Limit for a level missing from the table. */
export const MAX_QR_DATA_LENGTH = 1273
/** QR side range of the editor, in pixels. */
export const MIN_QR_SIZE_PX = 50
export const MAX_QR_SIZE_PX = 500
export const MAX_TEXT_LENGTH = 10000
export const MAX_LOGO_FILE_SIZE_BYTES = 5 * 1024 * 1024
export const MAX_CONCURRENCY = MAX_CONCURRENCY_CONFIG
export const MAX_CONCURRENT_PDF_GENERATIONS = MAX_CONCURRENT_PDF_GENERATIONS_CONFIG
export const ERROR_MESSAGE_TIMEOUT = 5000
export const SUCCESS_MESSAGE_TIMEOUT = 3000
export const PDF_GENERATION_TIMEOUT = 60000
export const FILE_EXTENSIONS = Object.freeze({ PDF: 'pdf', JSON: 'json' } as const)
export const DEFAULT_PDF_FILENAME = `template.${FILE_EXTENSIONS.PDF}`
export const DEFAULT_PRESET_FILENAME = `template-preset.${FILE_EXTENSIONS.JSON}`
