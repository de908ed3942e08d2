import { describe, expect, it } from 'vitest'
import type { QROptions, StoredQRElement, StoredTextElement } from '../../foundation/model'
import { initialQROptions, initialTemplate } from '../../foundation/model'
import {
  buildQRElementOptions,
  buildTemplatePayload,
  clampFontSize,
  clampImageSize,
  clampQrSize,
  computePositionBounds,
  deleteImageConfirmation,
  deleteQRConfirmation,
  deleteTextConfirmation,
  generateElementId,
  normalizeQrShape,
  qrLengthWarningMessage,
  qrOptionsFromElement,
} from './design'

const qr = (data: string): StoredQRElement => ({
  type: 'qr',
  id: 'q',
  options: { ...buildQRElementOptions({ ...initialQROptions, data }) },
  position: { x: 0, y: 0 },
})
const text = (value: string): StoredTextElement => ({
  type: 'text',
  id: 't',
  text: value,
  font: 'Helvetica',
  font_size: 24,
  color: [0, 0, 0],
  position: { x: 0, y: 0 },
})

describe('computePositionBounds', () => {
  it.each`
    margins                                              | maxX   | maxY
    ${{ left: 20, right: 20, top: 20, bottom: 20 }}      | ${170} | ${257}
    ${{ left: 150, right: 100, top: 20, bottom: 20 }}    | ${0}   | ${257}
    ${{ left: -10, right: 300, top: 400, bottom: -5 }}   | ${0}   | ${0}
    ${{ left: 0, right: 0, top: 100, bottom: 50 }}       | ${210} | ${147}
  `('gives maxX $maxX and maxY $maxY for $margins', ({ margins, maxX, maxY }) => {
    expect(computePositionBounds(margins)).toEqual({ minX: 0, maxX, minY: 0, maxY })
  })
})

describe('buildTemplatePayload', () => {
  it('defaults the offsets and leaves out empty lists and a null watermark', () => {
    const payload = buildTemplatePayload({ lineSpacing: 8, margins: initialTemplate.margins }, [], [text('a')], [], null)
    expect(payload).toEqual({
      lineSpacing: 8,
      margins: initialTemplate.margins,
      lineStartOffset: 0,
      lineEndOffset: 0,
      textElements: [text('a')],
    })
    expect('watermark' in payload).toBe(false)
    expect('qrCodeElements' in payload).toBe(false)
  })
})

describe('ids and shapes', () => {
  it('makes ids of the fixed form', () => {
    expect(generateElementId()).toMatch(/^element-\d+-[0-9a-z]{1,9}$/)
  })
  it.each([
    ['circles', 'circle'],
    ['diamond', 'diamond'],
    ['hexagon', 'square'],
    [undefined, 'square'],
  ])('normalises %s to %s', (shape, expected) => {
    expect(normalizeQrShape(shape)).toBe(expected)
  })
})

describe('QR options', () => {
  it('keeps only present optional members and the gradient only in gradient mode', () => {
    const options: QROptions = {
      ...initialQROptions,
      data: 'x',
      colorMode: 'solid',
      gradient: { startColor: [1, 2, 3], endColor: [4, 5, 6], direction: 'vertical' },
      logoVectorized: true,
      logoVectorData: '<svg/>',
      transparency: undefined,
      cornerStyle: undefined,
    }
    expect(buildQRElementOptions(options)).toEqual({
      data: 'x',
      size: 200,
      foreground_color: [0, 0, 0],
      background_color: [255, 255, 255],
      error_correction: 'M',
      shape: 'square',
      logo_vectorized: true,
      logo_vector_data: '<svg/>',
    })
    expect(buildQRElementOptions({ ...options, colorMode: 'gradient' }).foreground_gradient).toEqual({
      start_color: [1, 2, 3],
      end_color: [4, 5, 6],
      direction: 'vertical',
    })
  })

  it('reads a loaded element back with the shape normalised and the gradient mode', () => {
    const element = qr('hello')
    element.options.shape = 'circles'
    element.options.foreground_gradient = { start_color: [9, 9, 9], end_color: [1, 1, 1], direction: 'diagonal' }
    const options = qrOptionsFromElement(element)
    expect(options).toMatchObject({
      data: 'hello',
      shape: 'circle',
      colorMode: 'gradient',
      gradient: { startColor: [9, 9, 9], endColor: [1, 1, 1], direction: 'diagonal' },
    })
  })
})

describe('resize clamps', () => {
  it.each`
    size    | expected
    ${49.6} | ${50}
    ${600}  | ${500}
    ${123.5} | ${124}
    ${NaN}  | ${null}
  `('clamps a QR resize of $size px to $expected', ({ size, expected }) => {
    expect(clampQrSize(size)).toBe(expected)
  })
  it.each`
    size     | expected
    ${7}     | ${8}
    ${80}    | ${72}
    ${12.345} | ${12.3}
    ${NaN}   | ${8}
  `('clamps a font size of $size pt to $expected', ({ size, expected }) => {
    expect(clampFontSize(size)).toBe(expected)
  })
  it('clamps image sizes to the page at two decimals', () => {
    expect(clampImageSize(2, 400)).toEqual({ width: 5, height: 297 })
    expect(clampImageSize(33.3333, 12.005)).toEqual({ width: 33.33, height: 12.01 })
  })
})

describe('confirmation wording', () => {
  const sixty = 'abcdefghij'.repeat(6)
  it.each([
    [
      'a QR with long data',
      deleteQRConfirmation(qr(sixty), 0),
      'Delete QR Code',
      `Are you sure you want to delete "${sixty.slice(0, 50)}..."? This action cannot be undone.`,
    ],
    [
      'a QR with empty data, third in the list',
      deleteQRConfirmation(qr(''), 2),
      'Delete QR Code',
      'Are you sure you want to delete "QR code 3"? This action cannot be undone.',
    ],
    [
      'an empty text',
      deleteTextConfirmation(text(''), 0),
      'Delete Text Element',
      'Are you sure you want to delete "Text element 1"? This action cannot be undone.',
    ],
    [
      'an image',
      deleteImageConfirmation(4),
      'Delete Image Element',
      'Are you sure you want to delete image element 5? This action cannot be undone.',
    ],
  ])('asks about %s', (_name, asked, title, message) => {
    expect(asked).toEqual({ title, message })
  })

  it('lists every exceeding QR code in one warning, in plural', () => {
    const details = [
      { id: 'a', dataLength: 1300, limit: 1273, errorCorrection: 'H' },
      { id: 'b', dataLength: 2400, limit: 2331, errorCorrection: 'M' },
    ]
    expect(qrLengthWarningMessage('template', details)).toBe(
      'This template contains 2 QR codes with data exceeding the limit for their error correction levels. ' +
        'QR code (H): 1300 chars (limit: 1273), QR code (M): 2400 chars (limit: 2331). ' +
        'The template will load, but editing these QR codes may require adjusting the error correction level or truncating the data. Do you want to continue?',
    )
    expect(qrLengthWarningMessage('preset', details.slice(0, 1))).toBe(
      'This preset contains 1 QR code with data exceeding the limit for their error correction level. ' +
        'QR code (H): 1300 chars (limit: 1273). ' +
        'The preset will load, but editing these QR codes may require adjusting the error correction level or truncating the data. Do you want to continue?',
    )
  })
})
