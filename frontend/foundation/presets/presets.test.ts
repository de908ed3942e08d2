import { describe, expect, it } from 'vitest'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../model/types'
import { arrayToBase64, base64ToArray } from './base64'
import { getBuiltinPresetNames, getPresetMetadata, loadBuiltinPreset } from './builtin'
import {
  MAX_PRESET_ELEMENTS,
  deserializeTemplate,
  joinPresetFileText,
  serializeTemplate,
  serializeTemplateText,
  validatePreset,
  validateQRCodeLengths,
} from './preset'
import { picturePreview } from './previews'
import { readSplitPreset, withPreviews } from './read'
import { awaitPictures, isArriving } from './held'

const margins = { top: 20, bottom: 20, left: 20, right: 20 }

const qrElement = (id: string, overrides: Record<string, unknown> = {}): StoredQRElement => ({
  type: 'qr',
  id,
  options: {
    data: 'https://example.org',
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: [255, 255, 255],
    error_correction: 'H',
    shape: 'rounded',
    logo_data: [137, 80, 78, 71],
    logo_size_ratio: 0.25,
    ...overrides,
  },
  position: { x: 12, y: 34 },
})

const textElement: StoredTextElement = {
  type: 'text',
  id: 'text-old',
  text: 'Dear reader',
  font: 'Playfair Display',
  font_size: 18,
  color: [10, 20, 30],
  position: { x: 1, y: 2 },
}

const imageElement = (image_data: number[]): StoredImageElement => ({
  type: 'image',
  id: 'image-old',
  image_data,
  width: 40,
  height: null,
  position: { x: 3, y: 4 },
})

/** A well-formed preset file whose template members the case may replace. */
const file = (template: Record<string, unknown> = {}, rest: Record<string, unknown> = {}): unknown => ({
  version: '1.0',
  template: { lineSpacing: 10, margins, ...template },
  metadata: { created: '2024-01-31T12:00:00.000Z' },
  ...rest,
})

const asLoaded = (element: StoredQRElement): StoredQRElement => ({
  ...element,
  options: { ...element.options, logo_data: Uint8Array.from(element.options.logo_data ?? []) },
})
const texts = (count: number, text = 'x'): Record<string, unknown>[] => Array.from({ length: count }, () => ({ ...textElement, text }))
const images = (count: number): Record<string, unknown>[] =>
  Array.from({ length: count }, () => ({ image_data_base64: 'AQ==', position: { x: 0, y: 0 } }))
const qrOptions = (overrides: Record<string, unknown>): Record<string, unknown> => ({ qrCodeElements: [qrElement('q', overrides)] })

describe('Base64', () => {
  it.each`
    bytes                    | text
    ${[]}                    | ${''}
    ${[102]}                 | ${'Zg=='}
    ${[102, 111]}            | ${'Zm8='}
    ${[102, 111, 111]}       | ${'Zm9v'}
    ${[0, 255, 128, 7, 250]} | ${'AP+AB/o='}
  `('$bytes <-> $text', ({ bytes, text }) => {
    expect(arrayToBase64(bytes)).toBe(text)
    expect(base64ToArray(text)).toEqual(Uint8Array.from(bytes))
  })

  it('encodes and decodes several megabytes without exhausting the stack', () => {
    const bytes = new Uint8Array(3 * 1024 * 1024)
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + (i >> 9)) & 0xff
    const text = arrayToBase64(bytes)
    expect(text.length).toBe(Math.ceil(bytes.length / 3) * 4)
    expect(text).toBe(Buffer.from(bytes).toString('base64'))
    const back = base64ToArray(text)
    expect(back.length).toBe(bytes.length)
    expect(Buffer.from(back).equals(Buffer.from(bytes))).toBe(true)
  })

  it.each`
    text       | message
    ${'Zm9v!'} | ${'Invalid Base64 character "!" at position 4'}
    ${'Zm=9'}  | ${'Invalid Base64 character "9" at position 3'}
    ${'Zm9vY'} | ${'Invalid Base64 length'}
    ${'Zg='}   | ${'Invalid Base64 length'}
  `('refuses $text', ({ text, message }) => {
    expect(() => base64ToArray(text)).toThrow(new Error(message))
  })

  it('reads line-wrapped and unpadded text', () => {
    expect(base64ToArray('Zm9v\nZm8')).toEqual(Uint8Array.from([102, 111, 111, 102, 111]))
  })
})

describe('serializeTemplate', () => {
  it('writes a bare design with both offsets and only the created stamp', () => {
    const preset = serializeTemplate({ lineSpacing: 10, margins, lineStartOffset: 0, lineEndOffset: 0 }, [], [], [])
    expect(preset).toEqual({
      version: '1.0',
      template: { lineSpacing: 10, margins, lineStartOffset: 0, lineEndOffset: 0 },
      metadata: { created: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) },
    })
    expect(Object.keys(preset)).toEqual(['version', 'template', 'metadata'])
  })

  it('writes text without type and id, images as Base64, and leaves unfilled images out', () => {
    const preset = serializeTemplate(
      { lineSpacing: 8, margins },
      [],
      [textElement],
      [imageElement([]), imageElement([1, 2, 3])],
    )
    expect(preset.template).toEqual({
      lineSpacing: 8,
      margins,
      textElements: [{ text: 'Dear reader', font: 'Playfair Display', font_size: 18, color: [10, 20, 30], position: { x: 1, y: 2 } }],
      imageElements: [{ image_data_base64: 'AQID', width: 40, height: null, position: { x: 3, y: 4 } }],
    })
  })
})

describe('serializeTemplateText', () => {
  it('cuts the file text where its pictures go, so that joined with their Base64 it is the text itself', () => {
    // A text that looks like the cut's mark, and pictures held as typed bytes and as plain lists.
    const texts = [{ ...textElement, text: 'pagemint-picture-0. "quoted" \u0000' }]
    const images = [
      imageElement([1, 2, 3, 4]),
      imageElement([]),
      { ...imageElement([]), image_data: Uint8Array.from([255, 216, 255]) },
      imageElement([7]),
    ]
    const template = { lineSpacing: 8, margins, watermark: null }
    const cut = serializeTemplateText(template, [], texts, images)
    expect(cut.pictures).toEqual([Uint8Array.from([1, 2, 3, 4]), Uint8Array.from([255, 216, 255]), Uint8Array.from([7])])
    expect(cut.parts).toHaveLength(4)
    expect(cut.parts.slice(0, 3).every((part) => part.endsWith('"image_data_base64": "'))).toBe(true)
    const joined = joinPresetFileText(cut)
    const whole = serializeTemplate(template, [], texts, images)
    whole.metadata = JSON.parse(joined).metadata
    expect(joined).toBe(JSON.stringify(whole, null, 2))
    expect(JSON.parse(joined).template.imageElements.map((i: { image_data_base64: string }) => i.image_data_base64)).toEqual(['AQIDBA==', '/9j/', 'Bw=='])
  })
})

describe('deserializeTemplate', () => {
  it('round-trips a design through JSON text: text and image ids renewed, QR ids kept', () => {
    const watermark = { text: 'DRAFT', font_size: 60, color: [200, 0, 0] as [number, number, number], opacity: 0.3, angle: 45 }
    // The design holds its bytes as Uint8Array; the file holds the logo as a list of numbers.
    const qrs = [qrElement('qr-a'), qrElement('qr-b', { foreground_gradient: { start_color: [1, 1, 1], end_color: [2, 2, 2], direction: 'vertical' } })].map(asLoaded)
    const images = [{ ...imageElement([]), image_data: Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10, 0, 255]) }]
    const template = { lineSpacing: 12.5, margins: { top: 10, bottom: 11, left: 12, right: 13 }, lineStartOffset: 3, lineEndOffset: 4, watermark }
    const text = JSON.stringify(serializeTemplate(template, qrs, [textElement], images), null, 2)

    const loaded = deserializeTemplate(JSON.parse(text))

    expect(JSON.parse(text).template.qrCodeElements[0].options.logo_data).toEqual([137, 80, 78, 71])
    expect(loaded.qrCodeElements[0]?.options.logo_data).toBeInstanceOf(Uint8Array)
    expect(loaded.imageElements[0]?.image_data).toBeInstanceOf(Uint8Array)
    expect(loaded.template).toEqual(template)
    expect(loaded.qrCodeElements).toEqual(qrs)
    expect(loaded.textElements).toEqual([{ ...textElement, id: expect.stringMatching(/^text-\d+-[0-9a-z]+$/) }])
    expect(loaded.imageElements).toEqual([{ ...images[0], id: expect.stringMatching(/^image-\d+-[0-9a-z]+$/) }])
    expect(loaded.textElements[0]?.id).not.toBe(textElement.id)
  })

  it('takes the legacy single QR code over the list, and ids from the file where given', () => {
    const legacy = { ...qrElement(''), type: undefined, note: 'kept' }
    const loaded = deserializeTemplate(
      file({
        qrCode: legacy,
        qrCodeElements: [qrElement('ignored')],
        textElements: [{ ...textElement, id: 'text-7', type: undefined, extra: 1 }],
      }),
    )
    expect(loaded.qrCodeElements).toEqual([{ ...asLoaded(legacy as unknown as StoredQRElement), type: 'qr', id: expect.stringMatching(/^qr-\d+-[0-9a-z]+$/) }])
    expect(loaded.textElements).toEqual([{ ...textElement, id: 'text-7' }])
  })

  it('numbers generated QR ids by their place in the list', () => {
    const loaded = deserializeTemplate(file({ qrCodeElements: [qrElement('keep'), qrElement('')] }))
    expect(loaded.qrCodeElements.map((e) => e.id)).toEqual(['keep', expect.stringMatching(/^qr-\d+-1-[0-9a-z]+$/)])
  })

  it.each`
    case                                    | qrIds           | textIds                | kept
    ${'a duplicate within a list'}          | ${[]}           | ${['dup', 'dup']}      | ${[null, 'dup', null]}
    ${'a duplicate across lists'}           | ${['dup']}      | ${['dup']}             | ${['dup', null, null]}
    ${'an empty id'}                        | ${['']}         | ${['t']}               | ${[null, 't', null]}
    ${'an object id'}                       | ${['q']}        | ${[{ a: 1 }]}          | ${['q', null, null]}
    ${'a number id'}                        | ${[]}           | ${[7, 't']}            | ${[null, 't', null]}
  `('gives $case a fresh id, so every element has its own', ({ qrIds, textIds, kept }) => {
    const loaded = deserializeTemplate(
      file({
        qrCodeElements: (qrIds as unknown[]).map((id) => ({ ...qrElement(''), id })),
        textElements: (textIds as unknown[]).map((id) => ({ ...textElement, id })),
        imageElements: [{ id: 'dup', image_data_base64: 'AAAA', width: 5, height: 5, position: { x: 0, y: 0 } }],
      }),
    )
    const ids = [...loaded.qrCodeElements, ...loaded.textElements, ...loaded.imageElements].map((e) => e.id)
    expect(new Set(ids).size).toBe(ids.length)
    for (const id of ids) expect(typeof id === 'string' && id !== '').toBe(true)
    // Where an id is kept the first holder keeps it; the rest are fresh.
    const expected = (kept as (string | null)[]).filter((id) => id !== null)
    expect(ids.filter((id) => expected.includes(id))).toEqual(expected)
    expect(ids).not.toContain('[object Object]')
  })

  it('keeps a null offset and leaves absent ones out', () => {
    expect(deserializeTemplate(file({ lineStartOffset: null })).template).toEqual({ lineSpacing: 10, margins, lineStartOffset: null })
  })

  const STRUCTURE = 'Invalid preset: preset structure validation failed'
  it.each`
    case                               | value                                                                           | message
    ${'version 2.0'}                   | ${file({}, { version: '2.0' })}                                                 | ${'Unsupported preset version: 2.0. Expected: 1.0'}
    ${'lineSpacing 100.5'}             | ${file({ lineSpacing: 100.5 })}                                                 | ${'Invalid preset: lineSpacing must be between 0 and 100 (inclusive), got 100.5'}
    ${'lineSpacing -1'}                | ${file({ lineSpacing: -1 })}                                                    | ${'Invalid preset: lineSpacing must be between 0 and 100 (inclusive), got -1'}
    ${'negative left margin'}          | ${file({ margins: { ...margins, left: -1 } })}                                  | ${'Invalid preset: margins.left must be non-negative, got -1'}
    ${'bad Base64 in second image'}    | ${file({ imageElements: [{ image_data_base64: 'AQID', position: { x: 0, y: 0 } }, { image_data_base64: 'AQ$D', position: { x: 0, y: 0 } }] })} | ${'Invalid preset: image element at index 1 has invalid base64 image data: Invalid Base64 character "$" at position 2'}
    ${'not an object'}                 | ${[file()]}                                                                     | ${STRUCTURE}
    ${'text font_size 0'}              | ${file({ textElements: [{ ...textElement, font_size: 0 }] })}                   | ${STRUCTURE}
    ${'QR shape outside the list'}     | ${file(qrOptions({ shape: 'star' }))}                                           | ${STRUCTURE}
    ${'QR level lower case'}           | ${file(qrOptions({ error_correction: 'h' }))}                                   | ${STRUCTURE}
    ${'QR size 0'}                     | ${file(qrOptions({ size: 0 }))}                                                 | ${STRUCTURE}
    ${'QR logo as text'}               | ${file(qrOptions({ logo_data: 'iVBORw0KGgo=' }))}                               | ${STRUCTURE}
    ${'QR logo as an object'}          | ${file(qrOptions({ logo_data: { 0: 137, length: 1 } }))}                        | ${STRUCTURE}
    ${'QR logo value above a byte'}    | ${file(qrOptions({ logo_data: [137, 256] }))}                                   | ${STRUCTURE}
    ${'QR logo fraction'}              | ${file(qrOptions({ logo_data: [137, 1.5] }))}                                   | ${STRUCTURE}
    ${'QR vector logo as a list'}      | ${file(qrOptions({ logo_vector_data: [1, 2] }))}                                | ${STRUCTURE}
    ${'QR gradient direction'}         | ${file(qrOptions({ foreground_gradient: { start_color: [0, 0, 0], end_color: [0, 0, 0], direction: 'radial' } }))} | ${STRUCTURE}
    ${'created is a number'}           | ${file({}, { metadata: { created: 5 } })}                                       | ${STRUCTURE}
    ${'empty image Base64'}            | ${file({ imageElements: [{ image_data_base64: '', position: { x: 0, y: 0 } }] })} | ${STRUCTURE}
    ${'negative image width'}          | ${file({ imageElements: [{ image_data_base64: 'AQ==', width: -1, position: { x: 0, y: 0 } }] })} | ${STRUCTURE}
    ${'colour of two components'}      | ${file({ textElements: [{ ...textElement, color: [0, 0] }] })}                  | ${STRUCTURE}
    ${'offset as text'}                | ${file({ lineStartOffset: '5' })}                                               | ${STRUCTURE}
    ${'watermark opacity above 1'}     | ${file({ watermark: { text: 'x', font_size: 10, color: [0, 0, 0], opacity: 1.5, angle: 0 } })} | ${STRUCTURE}
    ${'position without y'}            | ${file({ textElements: [{ ...textElement, position: { x: 0 } }] })}             | ${STRUCTURE}
    ${'text of 10,001 characters'}     | ${file({ textElements: [textElement, { ...textElement, text: 'a'.repeat(10001) }] })} | ${STRUCTURE}
    ${'one text over the element bound'} | ${file({ textElements: texts(MAX_PRESET_ELEMENTS + 1) })}                     | ${STRUCTURE}
    ${'kinds together over the bound'} | ${file({ qrCodeElements: [qrElement('a')], textElements: texts(MAX_PRESET_ELEMENTS - 1), imageElements: images(1) })} | ${STRUCTURE}
    ${'20,000 texts'}                  | ${file({ textElements: texts(20000) })}                                         | ${STRUCTURE}
  `('refuses $case', ({ value, message }) => {
    expect(() => deserializeTemplate(value)).toThrow(new Error(message))
  })

  it.each`
    case                            | value
    ${'lineSpacing 100'}            | ${file({ lineSpacing: 100 })}
    ${'shape circles'}              | ${file(qrOptions({ shape: 'circles' }))}
    ${'QR sizes at the bounds'}     | ${file({ qrCodeElements: [qrElement('a', { size: 50 }), qrElement('b', { size: 500 })] })}
    ${'QR sizes past the editor'}   | ${file({ qrCodeElements: [qrElement('a', { size: 600 }), qrElement('b', { size: 200.5 }), qrElement('c', { size: 10 })] })}
    ${'lineSpacing 0'}              | ${file({ lineSpacing: 0 })}
    ${'QR logo null'}               | ${file(qrOptions({ logo_data: null }))}
    ${'fractional colour'}          | ${file({ textElements: [{ ...textElement, color: [0.5, 0, 0] }] })}
    ${'metadata null'}              | ${file({}, { metadata: null })}
    ${'null element lists'}         | ${file({ qrCode: null, qrCodeElements: null, textElements: null, imageElements: null, watermark: null })}
    ${'text of 10,000 characters'}  | ${file({ textElements: [{ ...textElement, text: 'a'.repeat(10000) }] })}
    ${'elements at the bound'}      | ${file({ qrCodeElements: [qrElement('a')], textElements: texts(MAX_PRESET_ELEMENTS - 2), imageElements: images(1) })}
  `('loads $case', ({ value }) => {
    expect(validatePreset(value)).toBe(true)
    expect(() => deserializeTemplate(value)).not.toThrow()
  })
})

describe('built-in presets', () => {
  it('names the three presets in order with their descriptions', () => {
    expect(getBuiltinPresetNames()).toEqual(['basic', 'compact', 'spacious'])
    expect(getPresetMetadata('compact')).toEqual({
      created: expect.any(String),
      description: 'Compact template with tighter spacing and smaller margins',
    })
    expect(getPresetMetadata('fancy')).toBeUndefined()
  })

  it('loads spacious with one sample text and no offsets', () => {
    expect(loadBuiltinPreset('spacious')).toEqual({
      template: { lineSpacing: 15, margins: { top: 30, bottom: 30, left: 25, right: 25 } },
      qrCodeElements: [],
      textElements: [
        {
          type: 'text',
          id: expect.stringMatching(/^text-\d+-[0-9a-z]+$/),
          text: 'Contact Information',
          font: 'HelveticaBold',
          font_size: 14,
          color: [0, 0, 0],
          position: { x: 10, y: 10 },
        },
      ],
      imageElements: [],
    })
  })

  it('refuses an unknown name', () => {
    expect(() => loadBuiltinPreset('toString')).toThrow(new Error('Preset "toString" not found'))
  })
})

describe('validateQRCodeLengths', () => {
  it('reports only codes longer than their level holds', () => {
    const long = 'x'.repeat(1300)
    expect(validateQRCodeLengths([qrElement('h', { data: long }), qrElement('l', { data: long, error_correction: 'L' })])).toEqual({
      hasExceedingCodes: true,
      details: [{ id: 'h', dataLength: 1300, limit: 1273, errorCorrection: 'H' }],
    })
  })
})

/** The shell's split form of a preset: its text (a placeholder where bytes were taken out) and the bytes. */
function splitBody(text: string, blobs: number[][] = []): Uint8Array {
  const json = new TextEncoder().encode(text)
  const size = 8 + 4 * blobs.length + json.length + blobs.reduce((n, b) => n + b.length, 0)
  const body = new Uint8Array(size)
  const view = new DataView(body.buffer)
  view.setUint32(0, json.length, true)
  view.setUint32(4, blobs.length, true)
  blobs.forEach((b, i) => view.setUint32(8 + 4 * i, b.length, true))
  body.set(json, 8 + 4 * blobs.length)
  let at = 8 + 4 * blobs.length + json.length
  for (const b of blobs) {
    body.set(b, at)
    at += b.length
  }
  return body
}

describe('readSplitPreset', () => {
  const ref = (i: number, preview?: number) => (preview === undefined ? { '\u0000bytes': i } : { '\u0000bytes': i, '\u0000preview': preview })
  const text = (template: Record<string, unknown>) => JSON.stringify(file(template))

  it('puts the pictures and logos back as bytes, and keeps the previews beside the design', () => {
    const body = splitBody(
      text({
        qrCodeElements: [qrElement('q', { logo_data: ref(0) })],
        imageElements: [
          { image_data_base64: ref(1, 2), width: 40, position: { x: 1, y: 2 } },
          { image_data_base64: ref(3, 4), position: { x: 1, y: 2 } },
          { image_data_base64: 'AQ==', position: { x: 1, y: 2 } },
        ],
      }),
      [[137, 80], [255, 216, 1], [255, 216, 2], [9, 9], []],
    )
    const design = withPreviews(readSplitPreset(body))
    expect(design.qrCodeElements[0]?.options.logo_data).toEqual(Uint8Array.from([137, 80]))
    expect(design.imageElements.map((i) => [...i.image_data])).toEqual([[255, 216, 1], [9, 9], [1]])
    expect(design.imageElements.map((i) => (picturePreview(i.image_data) ? [...picturePreview(i.image_data)!] : null))).toEqual([
      [255, 216, 2],
      null,
      null,
    ])
  })

  it.each`
    case                           | template
    ${'a placeholder elsewhere'}   | ${{ textElements: [{ ...textElement, text: ref(0) }] }}
    ${'an index with no bytes'}    | ${{ imageElements: [{ image_data_base64: ref(5), position: { x: 0, y: 0 } }] }}
    ${'more members than its own'} | ${{ imageElements: [{ image_data_base64: { ...ref(0), x: 1 }, position: { x: 0, y: 0 } }] }}
    ${'an empty picture'}          | ${{ imageElements: [{ image_data_base64: ref(1), position: { x: 0, y: 0 } }] }}
  `('refuses $case as any other wrong preset', ({ template }) => {
    expect(() => readSplitPreset(splitBody(text(template), [[1, 2], []]))).toThrow(new Error('Invalid template preset file format'))
  })

  it('reads a file the shell sent whole, and a body that does not add up is no preset', () => {
    expect(() => readSplitPreset(splitBody('{"version": '))).toThrow(/^Invalid JSON in template file: /)
    expect(() => readSplitPreset(splitBody(text({})).subarray(0, 20))).toThrow(
      new Error('Failed to read template file: the file did not arrive whole'),
    )
  })
})

describe('held photos larger than a task fills', () => {
  it('arrive whole, and stay arriving until the last byte is in', async () => {
    const lists = [7 << 20, 3 << 20].map((n, k) => {
      const list = new Uint8Array(n)
      for (let i = 0; i < n; i++) list[i] = (i * 31 + k) & 255
      return list
    })
    const targets = lists.map((l) => new Uint8Array(l.length))
    let done = false
    const filled = awaitPictures(targets, Promise.resolve(lists)).then(() => (done = true))
    await new Promise((resume) => setTimeout(resume, 0))
    expect(done).toBe(false)
    expect(targets.map(isArriving)).toEqual([true, true])
    await filled
    expect(targets.map(isArriving)).toEqual([false, false])
    // Compared as buffers: an element-wise comparison of megabytes takes the runner minutes.
    targets.forEach((target, k) => expect(Buffer.compare(target, lists[k] as Uint8Array)).toBe(0))
  })
})
