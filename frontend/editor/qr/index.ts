export { QRCodeEditor } from './QRCodeEditor'
export type { QRCodeEditorProps } from './QRCodeEditor'
export {
  SHAPE_OPTIONS,
  VALID_SHAPES,
  CORNER_STYLE_OPTIONS,
  GRADIENT_DIRECTION_OPTIONS,
  ERROR_CORRECTION_OPTIONS,
  DEFAULT_GRADIENT_DIRECTION,
  MAX_LOGO_FILE_SIZE_BYTES,
  convertElementOptionsToQROptions,
} from './options'
export type { LabelledOption } from './options'
export { resizeImageIfNeeded } from './resize'
export { getPresetURLSets, createPresetURL } from './presetUrls'
export type { PresetURL, PresetURLCategory } from './presetUrls'
export { useQRPreview } from './useQRPreview'
