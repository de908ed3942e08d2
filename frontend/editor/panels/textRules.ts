// Pure rules of the text editor: cleaning pasted or typed text and the labels of its lists.

import { MAX_TEXT_LENGTH } from '../../foundation/model'
import i18n, { formatDecimal } from '../../foundation/i18n/config'
import { formatDecimalInput, parseDecimal } from '../../foundation/i18n/decimal'

/** Characters a PDF text string cannot carry; tab, line feed and carriage return stay. */
export const CONTROL_CHAR_REGEX = /[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g

export const MIN_FONT_SIZE_PT = 8
export const MAX_FONT_SIZE_PT = 72
/** Above this many characters the counter warns that the limit is near. */
export const APPROACHING_LIMIT_LENGTH = 9000
/** Longest text shown in a list entry or the editing line before it is cut. */
export const LABEL_MAX_LENGTH = 50

const CONTROL_CHAR_NAMES: Readonly<Record<number, string>> = {
  0: 'NULL',
  1: 'SOH (Start of Heading)',
  2: 'STX (Start of Text)',
  3: 'ETX (End of Text)',
  4: 'EOT (End of Transmission)',
  5: 'ENQ (Enquiry)',
  6: 'ACK (Acknowledge)',
  7: 'BEL (Bell)',
  8: 'BS (Backspace)',
  11: 'VT (Vertical Tab)',
  12: 'FF (Form Feed)',
  14: 'SO (Shift Out)',
  15: 'SI (Shift In)',
  16: 'DLE (Data Link Escape)',
  17: 'DC1 (Device Control 1)',
  18: 'DC2 (Device Control 2)',
  19: 'DC3 (Device Control 3)',
  20: 'DC4 (Device Control 4)',
  21: 'NAK (Negative Acknowledge)',
  22: 'SYN (Synchronous Idle)',
  23: 'ETB (End of Transmission Block)',
  24: 'CAN (Cancel)',
  25: 'EM (End of Medium)',
  26: 'SUB (Substitute)',
  27: 'ESC (Escape)',
  28: 'FS (File Separator)',
  29: 'GS (Group Separator)',
  30: 'RS (Record Separator)',
  31: 'US (Unit Separator)',
}

/** The user-facing name of a control character, by its code. */
export function controlCharName(code: number): string {
  return CONTROL_CHAR_NAMES[code] ?? `Control character (U+${code.toString(16).toUpperCase().padStart(4, '0')})`
}

/** "a, b, c", or "a, b, and N more" for more than three names. */
export function listControlCharNames(names: readonly string[]): string {
  if (names.length <= 3) return names.join(', ')
  return `${names.slice(0, 2).join(', ')}, and ${names.length - 2} more`
}

export type TextCheck =
  | { kind: 'ok'; text: string }
  | { kind: 'truncated'; text: string; max: number }
  | { kind: 'cleaned'; text: string; removed: number; names: string }

/** What a new text becomes before it is stored, and why. */
export function checkText(text: string): TextCheck {
  if (text.length > MAX_TEXT_LENGTH) {
    return { kind: 'truncated', text: text.slice(0, MAX_TEXT_LENGTH), max: MAX_TEXT_LENGTH }
  }
  const found = text.match(CONTROL_CHAR_REGEX)
  if (!found) return { kind: 'ok', text }
  const distinct = [...new Set(found)].map((ch) => controlCharName(ch.charCodeAt(0)))
  return {
    kind: 'cleaned',
    text: text.replace(CONTROL_CHAR_REGEX, ''),
    removed: found.length,
    names: listControlCharNames(distinct),
  }
}

/** Cuts a label to 50 characters followed by "...". */
export function cutLabel(text: string): string {
  return text.length > LABEL_MAX_LENGTH ? `${text.slice(0, LABEL_MAX_LENGTH)}...` : text
}

/**
 * A number typed or pasted into a field, with the interface language's decimal separator or the
 * point: null when it is empty or not a finite number.
 */
export function parseFieldNumber(text: string): number | null {
  return parseDecimal(text, i18n.language)
}

/** A number as a field shows it, in the interface language's notation. */
export function fieldText(value: number, maxFractionDigits = 3): string {
  return formatDecimalInput(value, i18n.language, maxFractionDigits)
}

/** One decimal, as the clamped-position message writes the bounds. */
export function oneDecimal(value: number): string {
  return formatDecimal(value, 1)
}
