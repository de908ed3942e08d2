// Counts, decimals and inserted runs as each language writes them, through the real tables.

import { beforeAll, describe, expect, it } from 'vitest'
import i18n, { formatDecimal, initI18n, isolateRun } from './config'
import { FSI, PDI, ZWSP, markPhraseBreaks } from './format'

beforeAll(async () => {
  localStorage.clear()
  await initI18n()
})

async function inLanguage<T>(code: string, run: () => T): Promise<T> {
  await i18n.changeLanguage(code)
  return run()
}

const strip = (text: string) => text.replace(/[\u2068\u2069\u200B]/g, '')

describe('plural forms', () => {
  it.each`
    code    | count   | word          | inSentence
    ${'ru'} | ${1273} | ${'символа'}  | ${'символа'}
    ${'ru'} | ${1663} | ${'символа'} | ${'символа'}
    ${'ru'} | ${2953} | ${'символа'} | ${'символа'}
    ${'ru'} | ${2331} | ${'символ'} | ${'символ'}
    ${'ru'} | ${2311} | ${'символов'} | ${'символов'}
    ${'ru'} | ${500}  | ${'символов'} | ${'символов'}
    ${'pl'} | ${1}    | ${'znak'} | ${'znak'}
    ${'pl'} | ${2953} | ${'znaki'} | ${'znaki'}
    ${'pl'} | ${2331} | ${'znaków'} | ${'znaków'}
    ${'pl'} | ${2313} | ${'znaków'} | ${'znaków'}
    ${'ar'} | ${2}    | ${'حرفان'} | ${'حرفين'}
    ${'ar'} | ${7}    | ${'أحرف'} | ${'أحرف'}
    ${'ar'} | ${2953} | ${'حرفًا'} | ${'حرفًا'}
    ${'ar'} | ${500}  | ${'حرف'} | ${'حرف'}
    ${'en'} | ${2953} | ${'characters'} | ${'characters'}
    ${'ja'} | ${2953} | ${'文字'} | ${'文字'}
  `('$code writes $count with "$word"', async ({ code, count, word, inSentence }) => {
    const counter = await inLanguage(code, () => strip(i18n.t('textEditor.characters', { current: 3, max: count, count })))
    expect(counter.endsWith(` ${word}`) || counter.endsWith(word), counter).toBe(true)
    expect(counter).toContain(String(count))
    // The sentence forms agree with the counter's.
    const truncated = strip(i18n.t('validation.textExceedsMaxLength', { max: count, count }))
    expect(truncated).toContain(inSentence)
    expect(truncated).not.toMatch(/\{\{|\}\}/)
  })

  it('a count the tables give no forms for keeps the one text', async () => {
    const text = await inLanguage('de', () => i18n.t('textEditor.characters', { current: 1, max: 2953, count: 2953 }))
    expect(text).toBe(i18n.t('textEditor.characters', { current: 1, max: 2953 }))
  })
})

describe('numbers', () => {
  it.each`
    code    | tenth     | hundredths
    ${'en'} | ${'10.0'} | ${'225.00'}
    ${'de'} | ${'10,0'} | ${'225,00'}
    ${'fr'} | ${'10,0'} | ${'225,00'}
    ${'es'} | ${'10,0'} | ${'225,00'}
    ${'pl'} | ${'10,0'} | ${'225,00'}
    ${'ru'} | ${'10,0'} | ${'225,00'}
    ${'fi'} | ${'10,0'} | ${'225,00'}
    ${'sv'} | ${'10,0'} | ${'225,00'}
    ${'ja'} | ${'10.0'} | ${'225.00'}
    ${'ar'} | ${'10.0'} | ${'225.00'}
  `('$code writes $tenth and $hundredths', async ({ code, tenth, hundredths }) => {
    await i18n.changeLanguage(code)
    expect(formatDecimal(10, 1)).toBe(tenth)
    expect(formatDecimal(225, 2)).toBe(hundredths)
    // No grouping: a four-digit count stays as the English texts write it.
    expect(formatDecimal(2953)).toBe('2953')
  })

  it('inserted numbers follow the language too', async () => {
    const text = await inLanguage('de', () => i18n.t('qrEditor.size', { value: 2.5 }))
    expect(text).toContain('2,5')
  })
})

describe('inserted runs', () => {
  it('are isolated in Arabic only', async () => {
    const arabic = await inLanguage('ar', () => ({ version: i18n.t('app.aboutDialog.version'), run: isolateRun('9 KB') }))
    expect(arabic.version).toContain(`${FSI}0.5.0-beta.1${PDI}`)
    expect(arabic.run).toBe(`${FSI}9 KB${PDI}`)
    const english = await inLanguage('en', () => ({ version: i18n.t('app.aboutDialog.version'), run: isolateRun('9 KB') }))
    expect(english).toEqual({ version: 'Version 0.5.0-beta.1', run: '9 KB' })
  })
})

describe('Japanese phrases', () => {
  const N = '\u00A0'
  it.each`
    text                                    | phrases
    ${'テンプレートを編集してリンクを挿入します'} | ${['テンプレートを', '編集して', 'リンクを', '挿入します']}
    ${'PDF を書き出す'}                     | ${[`PDF${N}を`, '書き出す']}
    ${'要素を配置し、書き出します。'}        | ${['要素を', '配置し、', '書き出します。']}
    ${'テキストが最大長の 100 文字を超えたため、切り詰めました。'} | ${['テキストが', `最大長の${N}`, `100${N}文字を`, '超えた', 'ため、', '切り詰めました。']}
    ${'ファイルを読み込めませんでした: x'}   | ${['ファイルを', '読み込めませんでした: x']}
    ${'PDF を書き出せませんでした'}          | ${[`PDF${N}を`, '書き出せませんでした']}
    ${'ご支援に心から感謝します。'}          | ${['ご支援に', '心から', '感謝します。']}
    ${'読み込み中...'}                       | ${['読み込み中...']}
    ${'QR コードのサイズを変更'}             | ${[`QR${N}コードの`, 'サイズを', '変更']}
    ${'QRコードの背景'}                      | ${['QRコードの', '背景']}
    ${'下のボタンから'}                      | ${['下の', 'ボタンから']}
    ${'Plain English stays.'}               | ${['Plain English stays.']}
  `('$text breaks only between phrases', ({ text, phrases }) => {
    expect(markPhraseBreaks(text).split(ZWSP)).toEqual(phrases)
  })

  it('the translator marks Japanese texts, and only those', async () => {
    expect(await inLanguage('ja', () => i18n.t('app.aboutDialog.additionalInfo'))).toContain(ZWSP)
    expect(await inLanguage('de', () => i18n.t('app.aboutDialog.additionalInfo'))).not.toContain(ZWSP)
  })
})
