// Numbers in the interface language's own notation, and the isolation of inserted runs in a
// right-to-left interface, so that an English word, a version or a number inside an Arabic
// sentence keeps its own order.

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

const HIRAGANA_END = /[\u3041-\u309F]$/
const PUNCTUATION_END = /[、。！？：）」』】〕]$/
const PHRASE_START = /^[\u4E00-\u9FFF\u3400-\u4DBF\u30A0-\u30FF\uFF66-\uFF9FA-Za-z0-9\uFF10-\uFF5A]/
const HIRAGANA_START = /^[\u3041-\u309F]/

let segmenter: Intl.Segmenter | null | undefined
const phraseCache = new Map<string, string>()

/**
 * Japanese with a zero-width break opportunity at each phrase boundary, for a layout that
 * otherwise keeps words whole: a phrase is a content word (kanji, katakana, Latin) with the
 * particles and endings in hiragana that follow it; a break may also follow punctuation.
 */
export function markPhraseBreaks(text: string): string {
  if (!/[\u3040-\u30FF\u4E00-\u9FFF]/.test(text)) return text
  const cached = phraseCache.get(text)
  if (cached !== undefined) return cached
  if (segmenter === undefined) {
    segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter('ja', { granularity: 'word' }) : null
  }
  if (!segmenter) return text
  let out = ''
  let previous = ''
  for (const { segment } of segmenter.segment(text)) {
    const afterParticle = HIRAGANA_END.test(previous) && PHRASE_START.test(segment)
    const afterPunctuation = PUNCTUATION_END.test(previous) && (PHRASE_START.test(segment) || HIRAGANA_START.test(segment))
    if (previous !== '' && !previous.endsWith(ZWSP) && (afterParticle || afterPunctuation)) out += ZWSP
    out += segment
    previous = segment
  }
  if (phraseCache.size > 2000) phraseCache.clear()
  phraseCache.set(text, out)
  return out
}
