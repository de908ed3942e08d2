export { ColorPicker, colorPickerIdBase, INVALID_HEX_MESSAGE } from './ColorPicker'
export type { ColorPickerProps, ColorType } from './ColorPicker'
export { rgbToHex, hexToRgb, isValidColorArray, displayColor } from './colors'
export {
  getRelativeLuminance,
  getContrastRatio,
  meetsWCAGAA,
  meetsWCAGAAA,
  getContrastLevel,
  getContrastWarning,
  WCAG_AA_NORMAL,
  WCAG_AA_LARGE,
  WCAG_AAA_NORMAL,
  WCAG_AAA_LARGE,
  WHITE_BACKGROUND,
} from './contrast'
export type { ContrastLevel } from './contrast'
export { PRESET_COLORS, BACKGROUND_COLOR_PRESETS } from './presets'
export type { ColorSwatch } from './presets'
