import { beforeAll, describe, expect, it } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import { exportNotice, missingCharacters } from './exportNotice'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})

describe('export notice', () => {
  it('finds the unprintable characters of each text, then of the watermark, each once', () => {
    // Emoticons such as 😀 print (in DejaVu Sans); most other emoji do not.
    const texts = [{ text: 'Plain Ångström 日本 شكرا 😀' }, { text: 'Party 🎉 and 🎉 again 🥳' }, { text: '' }, { text: '★ 👍' }]
    expect(missingCharacters(texts, { text: 'DRAFT 🔥' })).toEqual([
      { index: 1, text: 'Party 🎉 and 🎉 again 🥳', chars: ['🎉', '🥳'] },
      { index: 3, text: '★ 👍', chars: ['👍'] },
      { index: null, text: 'DRAFT 🔥', chars: ['🔥'] },
    ])
    expect(missingCharacters(texts.slice(0, 1), null)).toEqual([])
    expect(missingCharacters([], { text: 'DRAFT' })).toEqual([])
  })

  it('names each element, a short excerpt and the characters with their code points', () => {
    const long = `Dear friend,\nthanks for everything you did 🎉 ${'x'.repeat(40)}`
    const many = '🎉🔥🤣🥰🦄🧡🤩🥳🫶🧁🪴'
    const ask = exportNotice(missingCharacters([{ text: 'ok' }, { text: long }, { text: many }], { text: 'Top 🔥' }))
    expect(ask).toEqual({
      title: 'Characters missing from the PDF',
      message: [
        'These characters cannot be printed and will be missing from the PDF:',
        'Text element 2 ("Dear friend, thanks for everyt…"): 🎉 (U+1F389)',
        `Text element 3 ("${many.slice(0, 2 * 11)}"): ${[...many].slice(0, 10).map((c) => `${c} (U+${c.codePointAt(0)!.toString(16).toUpperCase()})`).join(', ')}, …`,
        'Watermark ("Top 🔥"): 🔥 (U+1F525)',
        'Export anyway?',
      ].join('\n'),
      confirmLabel: 'Continue',
      cancelLabel: 'Cancel',
      variant: 'warning',
    })
  })

  it('speaks the interface language', async () => {
    await i18n.changeLanguage('de')
    try {
      const ask = exportNotice(missingCharacters([{ text: 'a🎉' }], null))
      expect([ask.title, ask.confirmLabel, ask.cancelLabel]).toEqual(['Fehlende Zeichen im PDF', 'Fortfahren', 'Abbrechen'])
      expect(ask.message).toContain('Textelement 1 („a🎉“): 🎉 (U+1F389)')
    } finally {
      await i18n.changeLanguage('en')
    }
  })
})
