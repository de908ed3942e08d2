import type { RgbColor } from '../../foundation/model/types'

const COMPONENT_NAMES = ['r', 'g', 'b'] as const

/** "#" and six lower-case hex digits; raises at the first bad component. */
export function rgbToHex(color: unknown): string {
  if (!Array.isArray(color)) throw new TypeError('rgbToHex: input must be an array')
  if (color.length !== 3) {
    throw new TypeError(`rgbToHex: input must be an array of exactly 3 elements, got ${color.length}`)
  }
  let hex = '#'
  COMPONENT_NAMES.forEach((name, index) => {
    const value: unknown = color[index]
    if (typeof value !== 'number') throw new TypeError(`rgbToHex: ${name} must be a number, got ${typeof value}`)
    if (!Number.isFinite(value)) throw new RangeError(`rgbToHex: ${name} must be a finite number, got ${value}`)
    if (!Number.isInteger(value)) throw new TypeError(`rgbToHex: ${name} must be an integer, got ${value}`)
    if (value < 0 || value > 255) {
      throw new RangeError(`rgbToHex: ${name} must be between 0 and 255 inclusive, got ${value}`)
    }
    hex += value.toString(16).padStart(2, '0')
  })
  return hex
}

/** "#rrggbb", "rrggbb", "#rgb" or "rgb" in either case (surrounding blanks ignored). */
export function hexToRgb(text: unknown): RgbColor {
  if (typeof text !== 'string') throw new TypeError(`Invalid hex color: ${String(text)}`)
  let digits = text.trim()
  if (digits.startsWith('#')) digits = digits.slice(1)
  if (/^[0-9a-fA-F]{3}$/.test(digits)) digits = [...digits].map((d) => d + d).join('')
  if (!/^[0-9a-fA-F]{6}$/.test(digits)) throw new TypeError(`Invalid hex color: ${text}`)
  return [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16)) as RgbColor
}

/** True for a list of exactly three finite integers 0 to 255. */
export function isValidColorArray(value: unknown): value is RgbColor {
  return (
    Array.isArray(value) &&
    value.length === 3 &&
    value.every((c) => typeof c === 'number' && Number.isInteger(c) && c >= 0 && c <= 255)
  )
}

/**
 * The colour as the picker shows it. Preset files may carry fractional components; those are
 * rounded (and held to 0..255) for display instead of failing while the picker is drawn.
 * Anything that is not three finite numbers still raises.
 */
export function displayColor(color: unknown): RgbColor {
  if (
    Array.isArray(color) &&
    color.length === 3 &&
    color.every((c) => typeof c === 'number' && Number.isFinite(c)) &&
    !isValidColorArray(color)
  ) {
    return color.map((c: number) => Math.min(255, Math.max(0, Math.round(c)))) as RgbColor
  }
  return color as RgbColor
}

export function sameColor(a: readonly number[] | undefined, b: readonly number[] | undefined): boolean {
  return !!a && !!b && a.length === b.length && a.every((c, i) => c === b[i])
}
