import type {
  ByteList,
  BackendImageElement,
  BackendQRCodeElement,
  BackendQROptions,
  StoredQRElement,
  TemplateData,
  UITemplatePayload,
} from './types'
import { validateImageData, validateRGBColor } from './validation'

function convertQRElement(element: StoredQRElement): BackendQRCodeElement {
  const source = element.options
  validateRGBColor(source.foreground_color, 'foreground_color')
  validateRGBColor(source.background_color, 'background_color')
  const gradient = source.foreground_gradient
  if (gradient) {
    validateRGBColor(gradient.start_color, 'foreground_gradient.start_color')
    validateRGBColor(gradient.end_color, 'foreground_gradient.end_color')
  }
  const options: BackendQROptions = {
    data: source.data,
    size: source.size,
    foreground_color: source.foreground_color,
    background_color: source.background_color,
    error_correction: source.error_correction,
    shape: source.shape,
  }
  if (gradient) {
    options.foreground_gradient = {
      start_color: gradient.start_color,
      end_color: gradient.end_color,
      direction: gradient.direction,
    }
  }
  // An empty logo list still travels: the native side treats it as "no logo" itself.
  if (source.logo_data !== undefined && source.logo_data !== null) options.logo_data = source.logo_data
  if (source.logo_size_ratio !== undefined) options.logo_size_ratio = source.logo_size_ratio
  if (source.logo_vectorized !== undefined) options.logo_vectorized = source.logo_vectorized
  if (source.logo_vector_data !== undefined) options.logo_vector_data = source.logo_vector_data
  if (source.transparency !== undefined) options.transparency = source.transparency
  if (source.corner_style !== undefined) options.corner_style = source.corner_style
  return { options, position: element.position }
}

// Image byte lists already found valid: a design's lists are replaced, never changed in place, and
// a photo's list is checked once rather than on every preview and export.
const validatedImageData = new WeakSet<object>()

/** Checks an image's byte list, once per list; raises as `validateImageData` does. */
export function validateImageDataOnce(list: ByteList): void {
  if (validatedImageData.has(list)) return
  validateImageData(list)
  validatedImageData.add(list)
}

/** The one road from the page design to the `generate_pdf` payload; raises on bad colours or image bytes. */
export function convertTemplateToBackend(payload: UITemplatePayload): TemplateData {
  const qrCodes = (payload.qrCodeElements ?? []).map(convertQRElement)
  const images: BackendImageElement[] = []
  for (const image of payload.imageElements ?? []) {
    if (!image.image_data || image.image_data.length === 0) continue
    validateImageDataOnce(image.image_data)
    images.push({ image_data: image.image_data, width: image.width, height: image.height, position: image.position })
  }
  return {
    line_spacing: payload.lineSpacing,
    margins: payload.margins,
    line_start_offset: payload.lineStartOffset ?? 0,
    line_end_offset: payload.lineEndOffset ?? 0,
    qr_codes: qrCodes,
    text_elements: payload.textElements ?? [],
    image_elements: images,
    watermark: payload.watermark ?? null,
  }
}
