import { describe, expect, it } from 'vitest'
import { displayColor, hexToRgb, isValidColorArray, rgbToHex } from './colors'
import { getContrastLevel, getContrastRatio, getContrastWarning, meetsWCAGAA, meetsWCAGAAA } from './contrast'

const WHITE = [255, 255, 255]

describe('contrast against white', () => {
  it.each`
    name          | color              | ratio      | level     | warning
    ${'black'}    | ${[0, 0, 0]}       | ${'21.00'} | ${'AAA'}  | ${null}
    ${'mid grey'} | ${[128, 128, 128]} | ${'3.95'}  | ${'Fail'} | ${'Low contrast (3.95:1). WCAG AA requires at least 4.5:1 for normal text.'}
    ${'grey 89'}  | ${[89, 89, 89]}    | ${'7.00'}  | ${'AAA'}  | ${null}
    ${'grey 90'}  | ${[90, 90, 90]}    | ${'6.90'}  | ${'AA'}   | ${'Contrast meets WCAG AA (6.90:1) but not AAA. Consider improving for better accessibility.'}
    ${'grey 118'} | ${[118, 118, 118]} | ${'4.54'}  | ${'AA'}   | ${'Contrast meets WCAG AA (4.54:1) but not AAA. Consider improving for better accessibility.'}
    ${'grey 119'} | ${[119, 119, 119]} | ${'4.48'}  | ${'Fail'} | ${'Low contrast (4.48:1). WCAG AA requires at least 4.5:1 for normal text.'}
  `('$name', ({ color, ratio, level, warning }) => {
    const r = getContrastRatio(color, WHITE)
    expect(r.toFixed(2)).toBe(ratio)
    expect(getContrastRatio(WHITE, color)).toBe(r)
    expect(getContrastLevel(r)).toBe(level)
    expect(getContrastWarning(r)).toBe(warning)
  })

  it.each`
    ratio  | aa       | aaa      | aaLarge  | aaaLarge | warning
    ${2.9} | ${false} | ${false} | ${false} | ${false} | ${'Low contrast (2.90:1). WCAG AA requires at least 3:1 for large text.'}
    ${3}   | ${false} | ${false} | ${true}  | ${false} | ${'Contrast meets WCAG AA (3.00:1) but not AAA. Consider improving for better accessibility.'}
    ${4.5} | ${true}  | ${false} | ${true}  | ${true}  | ${null}
    ${7}   | ${true}  | ${true}  | ${true}  | ${true}  | ${null}
  `('thresholds at $ratio', ({ ratio, aa, aaa, aaLarge, aaaLarge, warning }) => {
    expect([meetsWCAGAA(ratio), meetsWCAGAAA(ratio), meetsWCAGAA(ratio, true), meetsWCAGAAA(ratio, true)]).toEqual([
      aa,
      aaa,
      aaLarge,
      aaaLarge,
    ])
    expect(getContrastWarning(ratio, true)).toBe(warning)
  })
})

describe('rgbToHex', () => {
  it.each`
    color              | hex
    ${[0, 0, 0]}       | ${'#000000'}
    ${[220, 20, 60]}   | ${'#dc143c'}
    ${[255, 255, 255]} | ${'#ffffff'}
    ${[1, 10, 171]}    | ${'#010aab'}
  `('$color gives $hex', ({ color, hex }) => {
    expect(rgbToHex(color)).toBe(hex)
  })

  it.each`
    input                  | kind          | message
    ${'#fff'}              | ${TypeError}  | ${'rgbToHex: input must be an array'}
    ${[0, 0]}              | ${TypeError}  | ${'rgbToHex: input must be an array of exactly 3 elements, got 2'}
    ${[0, '1', 0]}         | ${TypeError}  | ${'rgbToHex: g must be a number, got string'}
    ${[NaN, 0, 0]}         | ${RangeError} | ${'rgbToHex: r must be a finite number, got NaN'}
    ${[0, 0, 0.5]}         | ${TypeError}  | ${'rgbToHex: b must be an integer, got 0.5'}
    ${[0, 256, 0]}         | ${RangeError} | ${'rgbToHex: g must be between 0 and 255 inclusive, got 256'}
    ${[-1, 300, 0.5]}      | ${RangeError} | ${'rgbToHex: r must be between 0 and 255 inclusive, got -1'}
  `('raises "$message"', ({ input, kind, message }) => {
    expect(() => rgbToHex(input)).toThrow(kind)
    expect(() => rgbToHex(input)).toThrow(message)
  })
})

describe('hexToRgb', () => {
  it.each`
    text            | color
    ${'#FFF'}       | ${[255, 255, 255]}
    ${'a3f'}        | ${[170, 51, 255]}
    ${' #abcdef '}  | ${[171, 205, 239]}
    ${'DC143C'}     | ${[220, 20, 60]}
  `('$text gives $color', ({ text, color }) => {
    expect(hexToRgb(text)).toEqual(color)
  })

  it.each(['ggg', '#12345', '##fff', '#fffffff', ''])('refuses %j', (text) => {
    expect(() => hexToRgb(text)).toThrow(new TypeError(`Invalid hex color: ${text}`))
  })

  it('refuses a value that is not text', () => {
    expect(() => hexToRgb(42)).toThrow(new TypeError('Invalid hex color: 42'))
  })
})

it.each`
  value             | valid    | shown
  ${[0, 128, 255]}  | ${true}  | ${[0, 128, 255]}
  ${[0.4, 127.6, 300]} | ${false} | ${[0, 128, 255]}
  ${[0, 0]}         | ${false} | ${[0, 0]}
  ${[0, 0, Infinity]} | ${false} | ${[0, 0, Infinity]}
  ${'red'}          | ${false} | ${'red'}
`('colour array $value: valid $valid, shown as $shown', ({ value, valid, shown }) => {
  expect(isValidColorArray(value)).toBe(valid)
  expect(displayColor(value)).toEqual(shown)
})
