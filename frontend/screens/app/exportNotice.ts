// What an export would leave out: the characters of each text element and of the watermark that
// no face prints, and the question put to the user before the save dialog opens.

import type { TFunction } from 'i18next'
import { unprintableCharacters } from '../../editor/canvas/printable'
import i18n, { isolateRun } from '../../foundation/i18n/config'
import type { ConfirmationAsk } from './confirmation'

export interface MissingCharacters {
  /** The text element's index, or null for the watermark. */
  index: number | null
  text: string
  chars: string[]
}

/** The elements whose texts hold characters no face prints, texts in list order, then the watermark. */
export function missingCharacters(
  textElements: readonly { text: string }[],
  watermark: { text: string } | null,
): MissingCharacters[] {
  const found: MissingCharacters[] = []
  textElements.forEach(({ text }, index) => {
    const chars = unprintableCharacters(text)
    if (chars.length > 0) found.push({ index, text, chars })
  })
  if (watermark) {
    const chars = unprintableCharacters(watermark.text)
    if (chars.length > 0) found.push({ index: null, text: watermark.text, chars })
  }
  return found
}

/** How many characters of the text, and how many missing characters, an item names. */
const EXCERPT_LENGTH = 30
const CHARS_SHOWN = 10

/** A character and its code point, so one the dialog cannot draw either is still named. */
function named(char: string): string {
  return `${char} (U+${(char.codePointAt(0) as number).toString(16).toUpperCase().padStart(4, '0')})`
}

function excerpt(text: string): string {
  const chars = [...text.replace(/\s+/g, ' ').trim()]
  return chars.length > EXCERPT_LENGTH ? `${chars.slice(0, EXCERPT_LENGTH).join('')}…` : chars.join('')
}

/** The confirmation asked before an export that would leave characters out. */
export function exportNotice(missing: readonly MissingCharacters[], t: TFunction = i18n.t.bind(i18n)): ConfirmationAsk {
  const items = missing.map(({ index, text, chars }) => {
    const element =
      index === null
        ? t('printCoverage.exportWatermark', 'Watermark ("{{text}}")', { text: isolateRun(excerpt(text)) })
        : t('printCoverage.exportTextElement', 'Text element {{index}} ("{{text}}")', { index: index + 1, text: isolateRun(excerpt(text)) })
    const shown = chars.slice(0, CHARS_SHOWN).map(named).join(', ') + (chars.length > CHARS_SHOWN ? ', …' : '')
    return t('printCoverage.exportItem', '{{element}}: {{chars}}', { element, chars: shown })
  })
  return {
    title: t('printCoverage.exportTitle', 'Characters missing from the PDF'),
    message: t('printCoverage.exportMessage', 'These characters cannot be printed and will be missing from the PDF:\n{{items}}\nExport anyway?', {
      items: items.join('\n'),
    }),
    confirmLabel: t('printCoverage.exportContinue', 'Continue'),
    cancelLabel: t('printCoverage.exportCancel', 'Cancel'),
    variant: 'warning',
  }
}
