import { describe, expect, it } from 'vitest'
import { convertTemplateToBackend } from './convert'
import type { StoredImageElement, StoredQRElement, StoredQROptions, UITemplatePayload } from './types'

const base = { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 } }

const qr = (options: Partial<StoredQROptions> = {}): StoredQRElement => ({
  type: 'qr',
  id: 'qr-1',
  options: {
    data: 'https://example.org',
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: [255, 255, 255],
    error_correction: 'M',
    shape: 'square',
    ...options,
  },
  position: { x: 1, y: 2 },
})

const image = (image_data: number[]): StoredImageElement => ({
  type: 'image',
  id: 'image-1',
  image_data,
  width: null,
  height: 30,
  position: { x: 5, y: 6 },
})

describe('convertTemplateToBackend', () => {
  it('fills what the design leaves out', () => {
    expect(convertTemplateToBackend(base)).toEqual({
      line_spacing: 10,
      margins: base.margins,
      line_start_offset: 0,
      line_end_offset: 0,
      qr_codes: [],
      text_elements: [],
      image_elements: [],
      watermark: null,
    })
    const nulls = convertTemplateToBackend({ ...base, lineStartOffset: null, lineEndOffset: null, watermark: null })
    expect([nulls.line_start_offset, nulls.line_end_offset, nulls.watermark]).toEqual([0, 0, null])
  })

  it('sends QR options under the native names, without type and id', () => {
    const payload: UITemplatePayload = {
      ...base,
      lineStartOffset: 4,
      qrCodeElements: [
        qr({
          foreground_gradient: { start_color: [1, 2, 3], end_color: [4, 5, 6], direction: 'diagonal' },
          logo_data: [],
          logo_size_ratio: null,
          transparency: 40,
          corner_style: 'rounded',
        }),
      ],
    }
    expect(convertTemplateToBackend(payload).qr_codes).toEqual([
      {
        options: {
          data: 'https://example.org',
          size: 200,
          foreground_color: [0, 0, 0],
          background_color: [255, 255, 255],
          error_correction: 'M',
          shape: 'square',
          foreground_gradient: { start_color: [1, 2, 3], end_color: [4, 5, 6], direction: 'diagonal' },
          logo_data: [],
          logo_size_ratio: null,
          transparency: 40,
          corner_style: 'rounded',
        },
        position: { x: 1, y: 2 },
      },
    ])
  })

  it.each`
    logo_data    | sent
    ${undefined} | ${false}
    ${null}      | ${false}
    ${[]}        | ${true}
    ${[1, 2]}    | ${true}
  `('logo_data $logo_data is sent: $sent', ({ logo_data, sent }) => {
    const options = convertTemplateToBackend({ ...base, qrCodeElements: [qr({ logo_data })] }).qr_codes[0]?.options
    expect(options !== undefined && 'logo_data' in options).toBe(sent)
  })

  it('drops images that have no bytes yet and keeps the rest in order', () => {
    const payload = { ...base, imageElements: [image([]), image([137, 80]), image([1])] }
    expect(convertTemplateToBackend(payload).image_elements).toEqual([
      { image_data: [137, 80], width: null, height: 30, position: { x: 5, y: 6 } },
      { image_data: [1], width: null, height: 30, position: { x: 5, y: 6 } },
    ])
  })

  it('passes text elements as stored', () => {
    const text = {
      type: 'text' as const,
      id: 'text-1',
      text: 'Hi',
      font: 'Lora',
      font_size: 12,
      color: [1, 2, 3] as [number, number, number],
      position: { x: 0, y: 0 },
    }
    expect(convertTemplateToBackend({ ...base, textElements: [text] }).text_elements).toEqual([text])
  })

  it.each`
    case                       | payload                                                                                         | message
    ${'fractional component'}  | ${{ qrCodeElements: [qr({ foreground_color: [0, 0, 255.5] })] }}                               | ${'Invalid foreground_color[2]: must be an integer, got number'}
    ${'short gradient end'}    | ${{ qrCodeElements: [qr({ foreground_gradient: { start_color: [0, 0, 0], end_color: [1, 2], direction: 'vertical' } as never })] }} | ${'Invalid foreground_gradient.end_color: must contain exactly 3 elements, got 2'}
    ${'background not a list'} | ${{ qrCodeElements: [qr({ background_color: 'white' as never })] }}                            | ${'Invalid background_color: must be an array of three integers'}
    ${'null component'}        | ${{ qrCodeElements: [qr({ background_color: [0, null, 0] as never })] }}                       | ${'Invalid background_color[1]: must be an integer, got object'}
    ${'component above 255'}   | ${{ qrCodeElements: [qr({ foreground_gradient: { start_color: [0, 256, 0], end_color: [0, 0, 0], direction: 'vertical' } })] }} | ${'Invalid foreground_gradient.start_color[1]: must be between 0 and 255, got 256'}
    ${'image byte too large'}  | ${{ imageElements: [image([1, 2, 300])] }}                                                      | ${'Invalid image_data[2]: must be between 0 and 255, got 300'}
    ${'image byte fraction'}   | ${{ imageElements: [image([0.5])] }}                                                            | ${'Invalid image_data[0]: must be an integer, got number'}
    ${'image byte text'}       | ${{ imageElements: [image(['7'] as never)] }}                                                   | ${'Invalid image_data[0]: must be an integer, got string'}
    ${'image bytes not list'}  | ${{ imageElements: [image({ length: 1, 0: 1 } as never)] }}                                    | ${'Invalid image_data: must be an array'}
  `('refuses $case', ({ payload, message }) => {
    expect(() => convertTemplateToBackend({ ...base, ...payload })).toThrow(new Error(message))
  })
})
