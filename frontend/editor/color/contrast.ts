import type { RgbColor } from '../../foundation/model/types'

export const WCAG_AA_NORMAL = 4.5
export const WCAG_AA_LARGE = 3
export const WCAG_AAA_NORMAL = 7
export const WCAG_AAA_LARGE = 4.5
export const WHITE_BACKGROUND: Readonly<RgbColor> = Object.freeze([255, 255, 255] as RgbColor)

export type ContrastLevel = 'AAA' | 'AA' | 'Fail'

function linearChannel(value: number): number {
  const c = value / 255
  // The older sRGB threshold, as the WCAG 2 formula states it.
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
}

/** Relative luminance 0 to 1 of channels 0 to 255. */
export function getRelativeLuminance(r: number, g: number, b: number): number {
  return 0.2126 * linearChannel(r) + 0.7152 * linearChannel(g) + 0.0722 * linearChannel(b)
}

/** 1 to 21; the order of the two colours does not matter. */
export function getContrastRatio(first: readonly number[], second: readonly number[]): number {
  const a = getRelativeLuminance(first[0] ?? 0, first[1] ?? 0, first[2] ?? 0)
  const b = getRelativeLuminance(second[0] ?? 0, second[1] ?? 0, second[2] ?? 0)
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
}

export function meetsWCAGAA(ratio: number, largeText = false): boolean {
  return ratio >= (largeText ? WCAG_AA_LARGE : WCAG_AA_NORMAL)
}

export function meetsWCAGAAA(ratio: number, largeText = false): boolean {
  return ratio >= (largeText ? WCAG_AAA_LARGE : WCAG_AAA_NORMAL)
}

export function getContrastLevel(ratio: number, largeText = false): ContrastLevel {
  if (meetsWCAGAAA(ratio, largeText)) return 'AAA'
  if (meetsWCAGAA(ratio, largeText)) return 'AA'
  return 'Fail'
}

/** A warning sentence, or null when the ratio reaches AAA. */
export function getContrastWarning(ratio: number, largeText = false): string | null {
  const level = getContrastLevel(ratio, largeText)
  const shown = ratio.toFixed(2)
  if (level === 'Fail') {
    const minimum = largeText ? WCAG_AA_LARGE : WCAG_AA_NORMAL
    const size = largeText ? 'large' : 'normal'
    return `Low contrast (${shown}:1). WCAG AA requires at least ${minimum}:1 for ${size} text.`
  }
  if (level === 'AA') {
    return `Contrast meets WCAG AA (${shown}:1) but not AAA. Consider improving for better accessibility.`
  }
  return null
}
