import { describe, expect, it } from 'vitest'
import type { QROptions, StoredQRElement, StoredQROptions } from '../../foundation/model/types'
import {
  convertElementOptionsToQROptions,
  limitData,
  logoRatioFromSlider,
  logoSizeWarning,
  normalizeShape,
  parseSize,
  parseTransparency,
  shownOptions,
  withBackground,
  withColorMode,
  withGradientEdit,
} from './options'
import { fittedSize } from './resize'

const stored = (extra: Partial<StoredQROptions> = {}): StoredQROptions => ({
  data: 'hello',
  size: 120,
  foreground_color: [1, 2, 3],
  background_color: [255, 255, 255],
  error_correction: 'Q',
  shape: 'dots',
  ...extra,
})

const element = (id: string, options: StoredQROptions): StoredQRElement => ({
  type: 'qr',
  id,
  options,
  position: { x: 0, y: 0 },
})

describe('convertElementOptionsToQROptions', () => {
  it('copies the plain members and fills the defaults', () => {
    expect(convertElementOptionsToQROptions(stored())).toEqual({
      data: 'hello',
      size: 120,
      foregroundColor: [1, 2, 3],
      backgroundColor: [255, 255, 255],
      errorCorrection: 'Q',
      shape: 'dots',
      colorMode: 'solid',
      transparency: 100,
      cornerStyle: 'square',
    })
  })

  it.each`
    name                                | extra                                                                                                  | expected
    ${'non-white background, no value'} | ${{ background_color: [255, 255, 254] }}                                                               | ${{ transparency: 0 }}
    ${'stored transparency wins'}       | ${{ background_color: [9, 9, 9], transparency: 40 }}                                                   | ${{ transparency: 40 }}
    ${'circles read as circle'}         | ${{ shape: 'circles' }}                                                                                | ${{ shape: 'circle' }}
    ${'stored corner style'}            | ${{ corner_style: 'diamond' }}                                                                         | ${{ cornerStyle: 'diamond' }}
    ${'complete gradient'}              | ${{ foreground_gradient: { start_color: [1, 1, 1], end_color: [2, 2, 2], direction: 'vertical' } }}    | ${{ colorMode: 'gradient', gradient: { startColor: [1, 1, 1], endColor: [2, 2, 2], direction: 'vertical' } }}
    ${'gradient without an end'}        | ${{ foreground_gradient: { start_color: [1, 1, 1], direction: 'vertical' } }}                          | ${{ colorMode: 'solid' }}          
    ${'logo members'}                   | ${{ logo_data: [1, 2], logo_size_ratio: 0.25, logo_vectorized: true, logo_vector_data: '<svg/>' }}     | ${{ logoData: [1, 2], logoSizeRatio: 0.25, logoVectorized: true, logoVectorData: '<svg/>' }}
  `('$name', ({ extra, expected }) => {
    expect(convertElementOptionsToQROptions(stored(extra))).toMatchObject(expected)
  })
})

describe('shownOptions', () => {
  it('shows the element\'s own values, so an undone look is not shown or stored again', () => {
    const undone = element('a', stored({ data: 'hello' }))
    const shown = shownOptions(undone)
    expect([shown.transparency, shown.cornerStyle, shown.logoData, shown.logoSizeRatio]).toEqual([100, 'square', undefined, undefined])
    const styled = shownOptions(element('a', stored({ transparency: 0, corner_style: 'circle', logo_data: [9], logo_size_ratio: 0.3 })))
    expect([styled.transparency, styled.cornerStyle, styled.logoData, styled.logoSizeRatio]).toEqual([0, 'circle', [9], 0.3])
  })

  it('works on empty data without an element', () => {
    expect(shownOptions(null)).toEqual({
      data: '',
      size: 100,
      foregroundColor: [0, 0, 0],
      backgroundColor: [255, 255, 255],
      errorCorrection: 'M',
      shape: 'square',
      colorMode: 'solid',
      transparency: 100,
    })
  })
})

describe('colour edits', () => {
  const solidBlack = convertElementOptionsToQROptions(stored({ foreground_color: [0, 0, 0] }))

  it('solid black to gradient, new start, back to solid keeps the start colour', () => {
    const gradient = withColorMode(solidBlack, 'gradient')
    expect(gradient.gradient).toEqual({ startColor: [0, 0, 0], endColor: [0, 0, 0], direction: 'diagonal' })
    const red = withGradientEdit(gradient, { startColor: [255, 0, 0] })
    expect(red.foregroundColor).toEqual([255, 0, 0])
    const end = withGradientEdit(red, { endColor: [0, 0, 255] })
    expect([end.foregroundColor, end.gradient?.endColor]).toEqual([[255, 0, 0], [0, 0, 255]])
    const direction = withGradientEdit(end, { direction: 'horizontal' })
    expect(direction.foregroundColor).toEqual([255, 0, 0])
    const solid = withColorMode(direction, 'solid')
    expect([solid.colorMode, solid.foregroundColor]).toEqual(['solid', [255, 0, 0]])
    expect(withColorMode(solid, 'solid')).toBe(solid)
    expect(withGradientEdit(solid, { startColor: [1, 1, 1] })).toBe(solid)
  })

  it.each`
    color              | transparency
    ${[255, 255, 255]} | ${100}
    ${[250, 250, 250]} | ${0}
  `('background $color sets transparency $transparency', ({ color, transparency }) => {
    expect(withBackground({ ...solidBlack, transparency: 55 }, color)).toMatchObject({
      backgroundColor: color,
      transparency,
    })
  })
})

describe('field values', () => {
  it.each`
    text      | size
    ${'50'}   | ${50}
    ${'500'}  | ${500}
    ${'40'}   | ${null}
    ${'510'}  | ${null}
    ${'abc'}  | ${null}
  `('size "$text" stores $size', ({ text, size }) => {
    expect(parseSize(text)).toBe(size)
  })

  it.each`
    text     | value
    ${'-5'}  | ${0}
    ${'140'} | ${100}
    ${'37'}  | ${37}
  `('transparency "$text" stores $value', ({ text, value }) => {
    expect(parseTransparency(text)).toBe(value)
  })

  it.each`
    shape        | stored
    ${'circles'} | ${'circle'}
    ${'squircle'}| ${'squircle'}
    ${'star'}    | ${'square'}
  `('shape $shape stores $stored', ({ shape, stored: value }) => {
    expect(normalizeShape(shape)).toBe(value)
  })

  it.each`
    level  | length  | kept    | cut
    ${'H'} | ${1300} | ${1273} | ${1273}
    ${'H'} | ${1273} | ${1273} | ${null}
    ${'L'} | ${2953} | ${2953} | ${null}
    ${'M'} | ${2332} | ${2331} | ${2331}
  `('$length characters at $level keep $kept', ({ level, length, kept, cut }) => {
    const result = limitData('x'.repeat(length), level)
    expect([result.data.length, result.truncatedTo]).toEqual([kept, cut])
  })

  it.each`
    slider  | level  | ratio   | warning
    ${'40'} | ${'M'} | ${0.3}  | ${null}
    ${'40'} | ${'H'} | ${0.4}  | ${'Warning: Logo sizes above 30% may reduce scanning reliability. Test thoroughly on multiple devices.'}
    ${'5'}  | ${'H'} | ${0.1}  | ${null}
    ${'x'}  | ${'M'} | ${0.2}  | ${null}
  `('logo slider $slider at $level stores $ratio', ({ slider, level, ratio, warning }) => {
    const stored = logoRatioFromSlider(slider, level)
    expect(stored).toBeCloseTo(ratio, 10)
    expect(logoSizeWarning(stored, level)).toBe(warning)
  })

  it('warns about a large logo at a lower level', () => {
    expect(logoSizeWarning(0.4, 'M')).toBe(
      'Warning: For logos above 30%, use error correction level H (High) for better scanning reliability.',
    )
  })

  it.each`
    width   | height  | fitted
    ${9000} | ${3000} | ${{ width: 8000, height: 2667 }}
    ${3000} | ${9000} | ${{ width: 2667, height: 8000 }}
    ${9000} | ${9000} | ${{ width: 8000, height: 8000 }}
    ${8000} | ${8000} | ${{ width: 8000, height: 8000 }}
    ${4000} | ${3000} | ${{ width: 4000, height: 3000 }}
  `('$width x $height fits as $fitted', ({ width, height, fitted }) => {
    expect(fittedSize(width, height, 8000)).toEqual(fitted)
  })
})
