import type { RgbColor } from '../../foundation/model/types'

export interface ColorSwatch {
  name: string
  rgb: RgbColor
  hex: string
}

const swatch = (name: string, rgb: RgbColor, hex: string): ColorSwatch => Object.freeze({ name, rgb, hex })

export const PRESET_COLORS: readonly ColorSwatch[] = Object.freeze([
  swatch('Black', [0, 0, 0], '#000000'),
  swatch('Dark Gray', [64, 64, 64], '#404040'),
  swatch('Light Gray', [96, 96, 96], '#606060'),
  swatch('Red', [220, 20, 60], '#DC143C'),
  swatch('Blue', [0, 102, 204], '#0066CC'),
  swatch('Green', [20, 100, 20], '#146414'),
  swatch('Orange', [180, 90, 0], '#B45A00'),
  swatch('Purple', [138, 43, 226], '#8A2BE2'),
  swatch('Teal', [0, 128, 128], '#008080'),
  swatch('Brown', [139, 69, 19], '#8B4513'),
])

export const BACKGROUND_COLOR_PRESETS: readonly ColorSwatch[] = Object.freeze([
  swatch('White', [255, 255, 255], '#FFFFFF'),
  swatch('Light Gray', [240, 240, 240], '#F0F0F0'),
  swatch('Beige', [245, 245, 220], '#F5F5DC'),
  swatch('Light Blue', [173, 216, 230], '#ADD8E6'),
  swatch('Light Green', [144, 238, 144], '#90EE90'),
  swatch('Light Yellow', [255, 255, 224], '#FFFFE0'),
  swatch('Light Pink', [255, 182, 193], '#FFB6C1'),
  swatch('Cream', [255, 253, 208], '#FFFDD0'),
])
