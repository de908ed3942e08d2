// Numbers typed into a field and shown in it, in the interface language's notation. A field
// accepts the language's own decimal separator and the point, so "12,5" in German and "12.5"
// typed from habit both read as 12.5; what cannot be read is refused, never guessed at.

import { formatNumber } from './format'

const separators = new Map<string, string>()

/** The decimal separator the language writes ("," in German, "." in English). */
export function decimalSeparator(lng: string | undefined): string {
  const key = (lng ?? 'en').split('-')[0]!.toLowerCase() || 'en'
  let separator = separators.get(key)
  if (separator === undefined) {
    separator = formatNumber(1.5, key, 1).replace(/[0-9]/g, '')
    separators.set(key, separator)
  }
  return separator
}

// Digits and marks that keyboards of these languages type besides the ASCII ones: Arabic-Indic
// and Eastern Arabic-Indic digits, the Arabic decimal separator, full-width forms (Japanese
// input), and minus signs.
function toAscii(text: string): string {
  return text.replace(/[\u0660-\u0669\u06F0-\u06F9\uFF10-\uFF19\u066B\uFF0E\uFF0C\u2212\uFF0D\uFF0B]/g, (ch) => {
    const code = ch.charCodeAt(0)
    if (code >= 0x0660 && code <= 0x0669) return String(code - 0x0660)
    if (code >= 0x06f0 && code <= 0x06f9) return String(code - 0x06f0)
    if (code >= 0xff10 && code <= 0xff19) return String(code - 0xff10)
    if (ch === '\u066B' || ch === '\uFF0E') return '.'
    if (ch === '\uFF0C') return ','
    if (ch === '\uFF0B') return '+'
    return '-'
  })
}

const PLAIN_NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i

/**
 * A number typed or pasted into a field, or null when the text is empty or not a finite number.
 * The point is always a decimal separator; the language's own one (a comma in most of the
 * languages) is one too. A text with both, or with a grouping mark, is refused rather than read
 * one way or the other.
 */
export function parseDecimal(text: string, lng: string | undefined): number | null {
  let plain = toAscii(text.replace(/[\u200E\u200F\u061C]/g, '').trim())
  if (plain === '') return null
  const own = decimalSeparator(lng)
  if (own !== '.' && plain.includes(own)) {
    if (plain.includes('.') || plain.indexOf(own) !== plain.lastIndexOf(own)) return null
    plain = plain.replace(own, '.')
  }
  if (!PLAIN_NUMBER.test(plain)) return null
  const value = Number(plain)
  return Number.isFinite(value) ? value : null
}

/** A value as a field shows it: the language's separator, no grouping, at most `maxFractionDigits` decimals. */
export function formatDecimalInput(value: number, lng: string | undefined, maxFractionDigits = 3): string {
  if (!Number.isFinite(value)) return String(value)
  const factor = 10 ** maxFractionDigits
  const rounded = Math.round(value * factor) / factor
  return formatNumber(Object.is(rounded, -0) ? 0 : rounded, lng)
}
