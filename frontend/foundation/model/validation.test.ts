import { describe, expect, it, vi } from 'vitest'
import { AVAILABLE_FONTS, BUILTIN_FONTS, CUSTOM_FONTS } from './fonts'
import { makeElementId } from './ids'
import { capAtMax, parsePositiveInt, resolveConcurrencyLimits } from './config'
import {
  clamp,
  detectNonLatinScripts,
  getQRCodeMaxLength,
  validateAndClamp,
  validateFileSignature,
  validateFontRequirements,
  validateFontSize,
  validateLogoSizeRatio,
  validateOpacity,
  validateQRCodeDataLength,
} from './validation'

describe('clamps', () => {
  it.each`
    name                       | actual                                            | expected
    ${'font size above'}       | ${validateFontSize(100)}                          | ${72}
    ${'font size below'}       | ${validateFontSize(3)}                            | ${8}
    ${'font size NaN'}         | ${validateFontSize(NaN)}                          | ${8}
    ${'opacity above'}         | ${validateOpacity(1.5)}                           | ${1}
    ${'opacity NaN'}           | ${validateOpacity(NaN)}                           | ${0}
    ${'ratio 0.35 at M'}       | ${validateLogoSizeRatio(0.35, 0.2, 'M')}          | ${0.3}
    ${'ratio 0.35 at H'}       | ${validateLogoSizeRatio(0.35, 0.2, 'H')}          | ${0.35}
    ${'ratio 0.5 at H'}        | ${validateLogoSizeRatio(0.5, 0.2, 'H')}           | ${0.4}
    ${'ratio 0.05'}            | ${validateLogoSizeRatio(0.05)}                    | ${0.1}
    ${'ratio NaN'}             | ${validateLogoSizeRatio(NaN)}                     | ${0.2}
    ${'ratio absent'}          | ${validateLogoSizeRatio(undefined)}               | ${undefined}
    ${'fallback for NaN'}      | ${validateAndClamp(NaN, 0, 10, 7)}                | ${7}
    ${'clamp NaN gives min'}   | ${clamp(NaN, 2, 5)}                               | ${2}
    ${'clamp inside'}          | ${clamp(3.5, 2, 5)}                               | ${3.5}
  `('$name gives $expected', ({ actual, expected }) => {
    expect(actual).toBe(expected)
  })

  it('refuses reversed bounds', () => {
    expect(() => clamp(1, 5, 2)).toThrow(new RangeError('min must be <= max'))
  })
})

const PNG = [137, 80, 78, 71, 13, 10, 26, 10, 0]
const JPEG = [255, 216, 255, 224]
const PNG_MESSAGE = 'File signature does not match PNG MIME type. File may be corrupted or not a PNG image.'
const JPEG_MESSAGE = 'File signature does not match JPEG MIME type. File may be corrupted or not a JPEG image.'
const NEITHER_MESSAGE = 'File signature does not match PNG or JPEG format. Please select a valid image file.'

describe('validateFileSignature', () => {
  it.each`
    case                      | bytes                  | declared        | isValid  | detectedType    | error
    ${'PNG as PNG'}           | ${PNG}                 | ${'image/png'}  | ${true}  | ${'image/png'}  | ${null}
    ${'JPEG as jpg'}          | ${JPEG}                | ${'image/jpg'}  | ${true}  | ${'image/jpeg'} | ${null}
    ${'PNG declared JPEG'}    | ${PNG}                 | ${'image/jpeg'} | ${false} | ${'image/png'}  | ${JPEG_MESSAGE}
    ${'JPEG declared PNG'}    | ${JPEG}                | ${'image/png'}  | ${false} | ${'image/jpeg'} | ${PNG_MESSAGE}
    ${'PNG as other type'}    | ${PNG}                 | ${'image/webp'} | ${true}  | ${'image/png'}  | ${null}
    ${'neither'}              | ${[71, 73, 70, 56]}    | ${'image/gif'}  | ${false} | ${null}         | ${NEITHER_MESSAGE}
    ${'truncated PNG'}        | ${PNG.slice(0, 7)}     | ${''}           | ${false} | ${null}         | ${NEITHER_MESSAGE}
  `('$case', ({ bytes, declared, isValid, detectedType, error }) => {
    expect(validateFileSignature(bytes, declared)).toEqual({ isValid, detectedType, error })
  })
})

describe('QR data capacity', () => {
  it.each`
    level  | limit
    ${'L'} | ${2953}
    ${'M'} | ${2331}
    ${'Q'} | ${1663}
    ${'H'} | ${1273}
    ${'m'} | ${1273}
  `('level $level holds $limit characters and no more', ({ level, limit }) => {
    expect(getQRCodeMaxLength(level)).toBe(limit)
    expect(validateQRCodeDataLength('x'.repeat(limit), level)).toEqual({ isValid: true, error: null, maxLength: limit })
    expect(validateQRCodeDataLength('x'.repeat(limit + 1), level)).toEqual({
      isValid: false,
      error: `QR code data length (${limit + 1}) exceeds maximum allowed length (${limit} characters) for error correction level ${level}`,
      maxLength: limit,
    })
  })

  it('counts UTF-16 code units', () => {
    expect(validateQRCodeDataLength('😀'.repeat(637), 'H').isValid).toBe(false)
  })
})

describe('script warnings', () => {
  it.each`
    text         | arabic   | cjk      | cyrillic
    ${'Hello'}   | ${false} | ${false} | ${false}
    ${'مرحبا'}   | ${true}  | ${false} | ${false}
    ${'𠀀'}      | ${false} | ${true}  | ${false}
    ${'안녕'}    | ${false} | ${true}  | ${false}
    ${'Жук'}     | ${false} | ${false} | ${true}
  `('$text', ({ text, arabic, cjk, cyrillic }) => {
    expect(detectNonLatinScripts(text)).toEqual({
      hasArabic: arabic,
      hasCJK: cjk,
      hasCyrillic: cyrillic,
      hasAny: arabic || cjk || cyrillic,
    })
  })

  it('warns once per script found in texts and QR data, CJK before Cyrillic, ignoring the watermark', () => {
    const warnings = validateFontRequirements({
      lineSpacing: 10,
      margins: { top: 0, bottom: 0, left: 0, right: 0 },
      textElements: [
        { type: 'text', id: 't', text: 'Ж', font: 'Helvetica', font_size: 12, color: [0, 0, 0], position: { x: 0, y: 0 } },
      ],
      qrCodeElements: [
        {
          type: 'qr',
          id: 'q',
          options: { data: 'あ', size: 200, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'M', shape: 'square' },
          position: { x: 0, y: 0 },
        },
      ],
      watermark: { text: 'مرحبا', font_size: 40, color: [0, 0, 0], opacity: 0.2, angle: 45 },
    })
    expect(warnings).toEqual([
      'Chinese, Japanese, or Korean characters detected. Built-in PDF fonts may not render these correctly. Consider implementing custom font embedding for proper CJK support.',
      'Cyrillic characters detected. Built-in PDF fonts may not render these correctly. Consider implementing custom font embedding for proper Cyrillic support.',
    ])
  })
})

describe('fonts and ids', () => {
  it('lists the built-in fonts first, then the custom families', () => {
    expect(AVAILABLE_FONTS.map((f) => f.value)).toEqual([...BUILTIN_FONTS, ...CUSTOM_FONTS].map((f) => f.value))
    expect([BUILTIN_FONTS.length, CUSTOM_FONTS.length]).toEqual([14, 43])
    expect(AVAILABLE_FONTS[0]).toEqual({ value: 'Helvetica', label: 'Helvetica', category: 'builtin' })
    expect(CUSTOM_FONTS.find((f) => f.value === 'Fredoka One')).toEqual({
      value: 'Fredoka One',
      label: 'Fredoka One',
      category: 'display',
      isCustom: true,
    })
    expect(new Set(AVAILABLE_FONTS.map((f) => f.value)).size).toBe(AVAILABLE_FONTS.length)
  })

  it.each`
    prefix      | index        | pattern
    ${'text-'}  | ${undefined} | ${/^text-\d{13}-[0-9a-z]{1,9}$/}
    ${'qr-'}    | ${3}         | ${/^qr-\d{13}-3-[0-9a-z]{1,9}$/}
  `('makes $prefix ids', ({ prefix, index, pattern }) => {
    expect(makeElementId(prefix, index)).toMatch(pattern)
  })
})

describe('concurrency configuration', () => {
  it.each`
    value        | expected
    ${undefined} | ${3}
    ${''}        | ${3}
    ${'abc'}     | ${3}
    ${'0'}       | ${3}
    ${'-2'}      | ${3}
    ${'5'}       | ${5}
  `('parses $value as $expected', ({ value, expected }) => {
    expect(parsePositiveInt(value, 3)).toBe(expected)
  })

  it('caps the generations at the allowed concurrency', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const env: Record<string, string> = { MAX_ALLOWED_CONCURRENCY: '4', MAX_CONCURRENT_PDF_GENERATIONS: '9' }
    expect(resolveConcurrencyLimits((name) => env[name])).toEqual({ maxConcurrency: 4, maxConcurrentPdfGenerations: 4 })
    expect(warn).toHaveBeenCalledWith('MAX_CONCURRENT_PDF_GENERATIONS value 9 exceeds maximum of 4, capping at 4')
    warn.mockRestore()
    expect(resolveConcurrencyLimits(() => undefined)).toEqual({ maxConcurrency: 20, maxConcurrentPdfGenerations: 3 })
    expect(capAtMax(7, 20)).toBe(7)
  })
})
