import { describe, expect, it } from 'vitest'
import { SUPPORTED_LANGUAGES } from './config'
import { decimalSeparator, formatDecimalInput, parseDecimal } from './decimal'

const COMMA = ['sv', 'es', 'fr', 'fi', 'pl', 'de', 'ru']
const POINT = ['en', 'ja', 'ar']

describe('decimal separator', () => {
  it('covers the ten languages', () => {
    expect([...COMMA, ...POINT].sort()).toEqual([...SUPPORTED_LANGUAGES].sort())
  })

  it.each(SUPPORTED_LANGUAGES.map((code) => [code, COMMA.includes(code) ? ',' : '.']))(
    '%s writes %s',
    (code, separator) => {
      expect(decimalSeparator(code)).toBe(separator)
    },
  )
})

describe('parseDecimal', () => {
  // Typed texts read alike in every comma language; the point is accepted everywhere.
  it.each`
    text           | comma    | point
    ${'12,5'}      | ${12.5}  | ${null}
    ${'12.5'}      | ${12.5}  | ${12.5}
    ${' 12,5 '}    | ${12.5}  | ${null}
    ${'12,'}       | ${12}    | ${null}
    ${',5'}        | ${0.5}   | ${null}
    ${'-3,25'}     | ${-3.25} | ${null}
    ${'\u22123,25'} | ${-3.25} | ${null}
    ${'1e2'}       | ${100}   | ${100}
    ${'184'}       | ${184}   | ${184}
    ${''}          | ${null}  | ${null}
    ${'   '}       | ${null}  | ${null}
    ${'abc'}       | ${null}  | ${null}
    ${'1.234,5'}   | ${null}  | ${null}
    ${'1,2,3'}     | ${null}  | ${null}
    ${'12 5'}      | ${null}  | ${null}
    ${'0x10'}      | ${null}  | ${null}
    ${'Infinity'}  | ${null}  | ${null}
    ${'1e999'}     | ${null}  | ${null}
    ${'１２．５'}  | ${12.5}  | ${12.5}
    ${'١٢٫٥'}      | ${12.5}  | ${12.5}
  `('"$text" reads as $comma with a comma, $point with a point', ({ text, comma, point }) => {
    for (const code of SUPPORTED_LANGUAGES) {
      expect([code, parseDecimal(text, code)]).toEqual([code, COMMA.includes(code) ? comma : point])
    }
  })

  it('reads back every value it shows, in every language', () => {
    for (const code of SUPPORTED_LANGUAGES) {
      for (const value of [0, 12.5, -3.25, 184.3, 0.01, 297]) {
        expect([code, parseDecimal(formatDecimalInput(value, code), code)]).toEqual([code, value])
      }
    }
  })
})

describe('formatDecimalInput', () => {
  it.each`
    code    | value      | digits | shown
    ${'de'} | ${12.5}    | ${1}   | ${'12,5'}
    ${'ru'} | ${184.26}  | ${1}   | ${'184,3'}
    ${'fr'} | ${0.3}     | ${2}   | ${'0,3'}
    ${'fi'} | ${-2.5}    | ${1}   | ${'\u22122,5'}
    ${'en'} | ${12.5}    | ${1}   | ${'12.5'}
    ${'ja'} | ${10}      | ${1}   | ${'10'}
    ${'ar'} | ${12.5}    | ${1}   | ${'12.5'}
    ${'pl'} | ${1234.5}  | ${1}   | ${'1234,5'}
    ${'sv'} | ${-0.01}   | ${1}   | ${'0'}
    ${'es'} | ${48}      | ${3}   | ${'48'}
  `('$code shows $value as "$shown"', ({ code, value, digits, shown }) => {
    expect(formatDecimalInput(value, code, digits).replace(/\u200E/g, '')).toBe(shown)
  })
})
