export { PropertiesPanel, PANEL_MIN_WIDTH, PANEL_MAX_WIDTH, type PropertiesPanelProps } from './PropertiesPanel'
export { TextEditor, clampIndex, type TextEditorProps } from './TextEditor'
export { ImageEditor, kilobytes, MAX_IMAGE_FILE_BYTES, type ImageEditorProps } from './ImageEditor'
export { WatermarkEditor, WATERMARK_DEFAULTS, type WatermarkEditorProps } from './WatermarkEditor'
export { PositionInput, type PositionInputProps } from './PositionInput'
export { useElementEditor, type ElementEditor, type ElementPatch } from './useElementEditor'
export {
  CONTROL_CHAR_REGEX,
  checkText,
  controlCharName,
  listControlCharNames,
  MIN_FONT_SIZE_PT,
  MAX_FONT_SIZE_PT,
} from './textRules'
