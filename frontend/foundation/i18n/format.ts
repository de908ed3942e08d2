// Numbers in the interface language's own notation, and the isolation of inserted runs in a
// right-to-left interface, so that an English word, a version or a number inside an Arabic
// sentence keeps its own order.

import { Parser, jaModel } from 'budoux'

export const FSI = '\u2068'
export const PDI = '\u2069'

const RTL = new Set(['ar'])

export function isRtlLanguage(lng: string | undefined): boolean {
  return typeof lng === 'string' && RTL.has(lng.split('-')[0]!.toLowerCase())
}

/** Wraps a run in first-strong isolates; empty and already isolated runs stay as they are. */
export function isolate(text: string): string {
  if (text === '' || (text.startsWith(FSI) && text.endsWith(PDI))) return text
  return FSI + text + PDI
}

// Arabic keeps the Latin digits the inputs show; the separators are the language's own.
function numberLocale(lng: string | undefined): string {
  const base = (lng ?? 'en').split('-')[0]!.toLowerCase()
  return base === 'ar' ? 'ar-u-nu-latn' : base || 'en'
}

const formatters = new Map<string, Intl.NumberFormat>()

/**
 * A number as the language writes it: its decimal separator, no grouping (the counts shown are
 * short, and the English texts keep their plain digits). `fractionDigits` fixes the number of
 * decimals; without it the number keeps its own (up to three).
 */
export function formatNumber(value: number, lng: string | undefined, fractionDigits?: number): string {
  if (!Number.isFinite(value)) return String(value)
  const locale = numberLocale(lng)
  const key = `${locale}|${fractionDigits ?? ''}`
  let format = formatters.get(key)
  if (!format) {
    format = new Intl.NumberFormat(locale, {
      useGrouping: false,
      minimumFractionDigits: fractionDigits ?? 0,
      maximumFractionDigits: fractionDigits ?? 3,
    })
    formatters.set(key, format)
  }
  return format.format(value)
}

/** The translator's treatment of every inserted value. */
export function formatInserted(value: unknown, lng: string | undefined, interfaceLanguage: string | undefined): unknown {
  if (value === undefined || value === null) return value
  // A number is not isolated: digits keep their order by themselves, and isolating each of
  // "{{current}}/{{max}}" would turn the pair around ("2331/0") in a right-to-left sentence.
  if (typeof value === 'number') return formatNumber(value, interfaceLanguage ?? lng)
  return isRtlLanguage(interfaceLanguage) && typeof value === 'string' ? isolate(value) : value
}

export const ZWSP = '\u200B'
export const NBSP = '\u00A0'

const JAPANESE = /[\u3040-\u30FF\u4E00-\u9FFF]/
// A kanji with the one kana of its stem form ("切り", "読み", "書き") followed by a kanji is
// the first half of a compound verb (切り詰める, 読み込む): the two stay one phrase. に is left
// out, as after a kanji it is nearly always the particle.
const VERB_STEM = /^\p{Script=Han}+[いきぎしじちぢひびぴみり]$/u
const HAN_START = /^\p{Script=Han}/u
// A mark that closes or follows what comes before it never begins a line.
const CLOSING_START = /^[:：、。，．！？!?,.)）」』】〕…・ー]/
// A blank beside Japanese text ("PDF を", "{{max}} 文字") would let a line begin with a particle.
const BLANK_BESIDE_JAPANESE = /(?<=[\u3040-\u30FF\u4E00-\u9FFF]) | (?=[\u3040-\u30FF\u4E00-\u9FFF])/g

let parser: Parser | undefined
const phraseCache = new Map<string, string>()

/** The phrases of a Japanese text, by the segmenter's model, with compound verbs kept whole. */
export function japanesePhrases(text: string): string[] {
  parser ??= new Parser(jaModel)
  const phrases: string[] = []
  for (let chunk of parser.parse(text)) {
    const last = phrases.length - 1
    // A blank belongs to the end of a line, not to the head of the next.
    if (last >= 0 && /^\s/u.test(chunk)) {
      const blanks = /^\s+/u.exec(chunk)![0]
      phrases[last] += blanks
      chunk = chunk.slice(blanks.length)
      if (chunk === '') continue
    }
    if (last >= 0 && ((VERB_STEM.test(phrases[last]!) && HAN_START.test(chunk)) || CLOSING_START.test(chunk))) {
      phrases[last] += chunk
    } else phrases.push(chunk)
  }
  return phrases
}

/**
 * Japanese with a zero-width break opportunity at each phrase boundary, for a layout that
 * otherwise keeps words whole; blanks beside Japanese text become no-break spaces, so lines
 * break only between phrases.
 */
export function markPhraseBreaks(text: string): string {
  if (!JAPANESE.test(text)) return text
  const cached = phraseCache.get(text)
  if (cached !== undefined) return cached
  const out = japanesePhrases(text.replaceAll(ZWSP, '').replace(BLANK_BESIDE_JAPANESE, NBSP)).join(ZWSP)
  if (phraseCache.size > 2000) phraseCache.clear()
  phraseCache.set(text, out)
  return out
}
