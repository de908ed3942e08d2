// The page design as the front end keeps it. Template settings are camelCase; stored
// elements keep the native snake_case member names plus `type` and `id`.

/** Red, green, blue; each an integer 0 to 255. */
/**
 * A picture's or logo's bytes. The design holds them as a Uint8Array from the file to the canvas
 * and the hand-over; a plain list of byte values is still accepted where a design is taken in.
 * Neither is ever changed in place.
 */
export type ByteList = Uint8Array | number[]

export type RgbColor = [number, number, number]

/** Millimetres from the left and bottom edges of the margin area. */
export interface Position {
  x: number
  y: number
}

/** Page margins in millimetres. */
export interface Margins {
  top: number
  bottom: number
  left: number
  right: number
}

export type ErrorCorrectionLevel = 'L' | 'M' | 'Q' | 'H'
export type GradientDirection = 'horizontal' | 'vertical' | 'diagonal'

/** Template settings; all lengths in millimetres. */
export interface UITemplate {
  lineSpacing: number
  margins: Margins
  lineStartOffset?: number | null
  lineEndOffset?: number | null
}

export interface StoredGradient {
  start_color: RgbColor
  end_color: RgbColor
  direction: GradientDirection
}

/** QR options under the native member names; the optional ones only when set. */
export interface StoredQROptions {
  data: string
  /** Side in pixels at 96 per inch. */
  size: number
  foreground_color: RgbColor
  background_color: RgbColor
  error_correction: string
  shape: string
  foreground_gradient?: StoredGradient | null
  /** The logo file's bytes. */
  logo_data?: ByteList | null
  logo_size_ratio?: number | null
  /** Background transparency in percent. */
  transparency?: number | null
  corner_style?: string | null
  logo_vectorized?: boolean | null
  logo_vector_data?: string | null
}

export interface StoredQRElement {
  type: 'qr'
  id: string
  options: StoredQROptions
  position: Position
}

export interface StoredTextElement {
  type: 'text'
  id: string
  text: string
  /** A `value` of AVAILABLE_FONTS. */
  font: string
  /** Points. */
  font_size: number
  color: RgbColor
  position: Position
}

export interface StoredImageElement {
  type: 'image'
  id: string
  /** The image file's bytes; empty until a file is chosen. */
  image_data: ByteList
  /** Millimetres, or null for automatic. */
  width: number | null
  height: number | null
  position: Position
}

export interface Watermark {
  text: string
  /** Points. */
  font_size: number
  color: RgbColor
  /** 0 to 1. */
  opacity: number
  /** Degrees. */
  angle: number
}

/** What export, preview and save are handed. */
export interface UITemplatePayload extends UITemplate {
  qrCodeElements?: StoredQRElement[]
  textElements?: StoredTextElement[]
  imageElements?: StoredImageElement[]
  watermark?: Watermark | null
}

/** The QR editor's working options. */
export interface QROptions {
  data: string
  size: number
  foregroundColor: RgbColor
  backgroundColor: RgbColor
  errorCorrection: string
  shape: string
  colorMode: 'solid' | 'gradient'
  gradient?: { startColor: RgbColor; endColor: RgbColor; direction: GradientDirection }
  logoData?: ByteList
  logoSizeRatio?: number
  logoVectorized?: boolean
  logoVectorData?: string
  transparency?: number
  cornerStyle?: string
}

// The native payload of `generate_pdf`.

export interface BackendQROptions {
  data: string
  size: number
  foreground_color: RgbColor
  background_color: RgbColor
  error_correction: string
  shape: string
  foreground_gradient?: StoredGradient
  logo_data?: ByteList
  logo_size_ratio?: number | null
  logo_vectorized?: boolean | null
  logo_vector_data?: string | null
  transparency?: number | null
  corner_style?: string | null
}

export interface BackendQRCodeElement {
  options: BackendQROptions
  position: Position
}

export interface BackendImageElement {
  image_data: ByteList
  width: number | null
  height: number | null
  position: Position
}

export interface TemplateData {
  line_spacing: number
  margins: Margins
  line_start_offset: number
  line_end_offset: number
  qr_codes: BackendQRCodeElement[]
  text_elements: StoredTextElement[]
  image_elements: BackendImageElement[]
  watermark: Watermark | null
}
