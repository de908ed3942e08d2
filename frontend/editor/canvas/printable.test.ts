import { describe, expect, it } from 'vitest'
import { printableText, unprintableCharacters } from './printable'

describe('printable text', () => {
  it.each([
    ['Zażółć gęślą jaźń', 'Zażółć gęślą jaźń', []],
    ['ЧЕРНОВИК DRAFT\tשלום\nمسودة 下書き', 'ЧЕРНОВИК DRAFT\tשלום\nمسودة 下書き', []],
    ['Party 🎉 time 🦄', 'Party  time ', ['🎉', '🦄']],
    ['🎉🎉', '', ['🎉']],
  ])('%s', (text, shown, missing) => {
    expect(printableText(text)).toBe(shown)
    expect(unprintableCharacters(text)).toEqual(missing)
  })
})
