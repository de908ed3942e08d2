import { describe, expect, it } from 'vitest'
import { checkText, controlCharName } from './textRules'

describe('checkText', () => {
  it.each([
    {
      name: 'keeps tabs and line breaks',
      text: 'a\tb\nc\r\nd',
      expected: { kind: 'ok', text: 'a\tb\nc\r\nd' },
    },
    {
      name: 'counts every removal but names each character once',
      text: 'a\u0007b\u0007c',
      expected: { kind: 'cleaned', text: 'abc', removed: 2, names: 'BEL (Bell)' },
    },
    {
      name: 'names two and counts the rest beyond three distinct characters',
      text: '\u0000\u0001x\u0002\u0003',
      expected: { kind: 'cleaned', text: 'x', removed: 4, names: 'NULL, SOH (Start of Heading), and 2 more' },
    },
    {
      name: 'lists up to three names in order of first appearance',
      text: '\u001b1\u000b2\u001f\u001b',
      expected: { kind: 'cleaned', text: '12', removed: 4, names: 'ESC (Escape), VT (Vertical Tab), US (Unit Separator)' },
    },
    {
      name: 'cuts an overlong text before looking for control characters',
      text: '\u0007'.repeat(10001),
      expected: { kind: 'truncated', text: '\u0007'.repeat(10000), max: 10000 },
    },
  ])('$name', ({ text, expected }) => {
    expect(checkText(text)).toEqual(expected)
  })

  it.each`
    code    | name
    ${0}    | ${'NULL'}
    ${8}    | ${'BS (Backspace)'}
    ${12}   | ${'FF (Form Feed)'}
    ${127}  | ${'Control character (U+007F)'}
    ${0x9f} | ${'Control character (U+009F)'}
  `('names code $code as $name', ({ code, name }) => {
    expect(controlCharName(code)).toBe(name)
  })
})
