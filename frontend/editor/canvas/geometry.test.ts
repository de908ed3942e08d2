import { describe, expect, it } from 'vitest'
import {
  clampPositionToBounds,
  computeResizeResult,
  effectiveZoom,
  fontSizePx,
  fontStyleOf,
  fontWeightOf,
  getEffectiveDelta,
  imagePreviewSizeMm,
  imageResizeStart,
  mapFontToCSS,
  marginAreaBox,
  qrSidePx,
  ruledLines,
  watermarkPlacement,
  imageDrawSizeMm,
  hasCjk,
  scaleNote,
  lineHeightEm,
  canvasLineBreaks,
  type ResizeStart,
} from './geometry'
import { CUSTOM_LINE_HEIGHTS } from './lineHeights'

const defaults = { top: 20, bottom: 20, left: 20, right: 20 }
// The PDF's fallback chain, in its order.
const F = [
  'Liberation Sans', 'Noto Sans Arabic', 'Noto Sans Devanagari', 'Noto Sans Bengali', 'Noto Sans Gurmukhi', 'Noto Sans Gujarati',
  'Noto Sans Tamil', 'Noto Sans Telugu', 'Noto Sans Kannada', 'Noto Sans Malayalam', 'Noto Sans Sinhala', 'Noto Sans Thai',
  'Noto Sans Lao', 'Noto Sans Khmer', 'Noto Sans Myanmar', 'Noto Sans Ethiopic', 'Noto Sans CJK', 'DejaVu Sans',
].map((f) => `"${f}"`).join(', ')

describe('page geometry', () => {
  it.each`
    zoom        | drawn
    ${6}        | ${4}
    ${0.2}      | ${0.5}
    ${2}        | ${2}
    ${Number.NaN} | ${0.5}
  `('zoom $zoom is drawn at $drawn', ({ zoom, drawn }) => {
    expect(effectiveZoom(zoom)).toBe(drawn)
  })

  it.each`
    margins                                          | z    | box
    ${defaults}                                      | ${2} | ${{ left: 40, top: 40, width: 340, height: 514 }}
    ${{ top: 400, bottom: -5, left: 150, right: 100 }} | ${1} | ${{ left: 150, top: 297, width: 0, height: 0 }}
  `('margin area of $margins at zoom $z', ({ margins, z, box }) => {
    expect(marginAreaBox(margins, z)).toEqual(box)
  })

  // The PDF composer's rule, in single-precision points: floor((h − s − e) / d), capped.
  it.each`
    name                          | margins                                         | spacing     | start   | end     | count      | first
    ${'defaults'}                 | ${defaults}                                     | ${10}       | ${0}    | ${0}    | ${25}      | ${0}
    ${'offsets 5 and 5'}          | ${defaults}                                     | ${10}       | ${5}    | ${5}    | ${24}      | ${5}
    ${'null offsets'}             | ${defaults}                                     | ${10}       | ${null} | ${null} | ${25}      | ${0}
    ${'exact fit counts in pt'}   | ${defaults}                                     | ${257 / 25} | ${0}    | ${0}    | ${25}      | ${0}
    ${'zero spacing'}             | ${defaults}                                     | ${0}        | ${0}    | ${0}    | ${0}       | ${0}
    ${'negative spacing'}         | ${defaults}                                     | ${-3}       | ${0}    | ${0}    | ${0}       | ${0}
    ${'NaN spacing'}              | ${defaults}                                     | ${NaN}      | ${0}    | ${0}    | ${0}       | ${0}
    ${'infinite spacing'}         | ${defaults}                                     | ${Infinity} | ${0}    | ${0}    | ${0}       | ${0}
    ${'spacing above the area'}   | ${defaults}                                     | ${300}      | ${0}    | ${0}    | ${0}       | ${0}
    ${'offsets larger than area'} | ${defaults}                                     | ${10}       | ${200}  | ${100}  | ${0}       | ${0}
    ${'offsets fill the area'}    | ${defaults}                                     | ${10}       | ${157}  | ${100}  | ${0}       | ${0}
    ${'tiny spacing'}             | ${defaults}                                     | ${0.0001}   | ${0}    | ${0}    | ${2570000} | ${0}
    ${'capped'}                   | ${{ top: 0, bottom: 0, left: 0, right: 0 }}     | ${0.00001}  | ${0}    | ${0}    | ${3000000} | ${0}
    ${'stops below the page'}     | ${{ top: 0, bottom: 100, left: 0, right: 0 }}   | ${10}       | ${0}    | ${-150} | ${30}      | ${0}
  `('ruled lines, $name', ({ margins, spacing, start, end, count, first }) => {
    const lines = ruledLines(margins, spacing, start, end)
    expect(lines.count).toBe(count)
    if (count > 0) {
      expect(lines.firstMm).toBeCloseTo(first, 4)
      expect(lines.spacingMm).toBeCloseTo(spacing, 4)
    }
  })

  it('places the watermark where the PDF prints it', () => {
    // Ten ASCII letters at 60 pt: the baseline starts at 117.63824 pt, half an estimate left of the centre.
    const p = watermarkPlacement({ text: 'ABCDEFGHIJ', font_size: 60, color: [255, 0, 0], opacity: 0.5, angle: 30 })
    expect(p.xMm).toBeCloseTo(117.63824 / 2.83465, 3)
    expect(p.yFromTopMm).toBeCloseTo(148.5, 3)
    expect([p.angle, p.fill, p.opacity]).toEqual([30, 'rgb(255, 0, 0)', 0.5])
    expect(p.fontSizeMm).toBeCloseTo(60 / 2.83465, 4)
    // Bytes, not characters: five two-byte letters shift as far as ten.
    expect(watermarkPlacement({ text: 'ééééé', font_size: 60, color: [0, 0, 0], opacity: 1, angle: 0 }).xMm).toBeCloseTo(p.xMm, 4)
    expect(watermarkPlacement({ text: '', font_size: 60, color: [0, 0, 0], opacity: 0, angle: 0 })).toMatchObject({
      fill: 'rgb(0, 0, 0)',
      opacity: 0,
    })
  })

  it.each`
    name                | width   | height  | natural                        | size
    ${'both given'}     | ${60}   | ${30}   | ${null}                        | ${{ width: 60, height: 30 }}
    ${'width only'}     | ${50}   | ${null} | ${{ width: 400, height: 200 }} | ${{ width: 50, height: 25 }}
    ${'height only'}    | ${null} | ${20}   | ${{ width: 400, height: 200 }} | ${{ width: 40, height: 20 }}
    ${'neither, large'} | ${null} | ${null} | ${{ width: 400, height: 200 }} | ${{ width: 100, height: 50 }}
    ${'neither, small'} | ${null} | ${null} | ${{ width: 96, height: 96 }}   | ${{ width: 25.4, height: 25.4 }}
    ${'not loaded'}     | ${null} | ${30}   | ${null}                        | ${{ width: 50, height: 30 }}
  `('image size, $name', ({ width, height, natural, size }) => {
    const drawn = imageDrawSizeMm(width, height, natural, 170)
    expect(drawn.width).toBeCloseTo(size.width, 3)
    expect(drawn.height).toBeCloseTo(size.height, 3)
  })

  it('finds CJK text, which prints lower', () => {
    expect([hasCjk('日本'), hasCjk('한국'), hasCjk('かな'), hasCjk('Ångström'), hasCjk('Привет')]).toEqual([true, true, true, false, false])
  })

  it('sizes elements from their units', () => {
    expect(qrSidePx(200, 2)).toBeCloseTo(105.83, 2)
    expect(fontSizePx(24, 2)).toBeCloseTo(16.93, 2)
    expect(imagePreviewSizeMm(null, 30)).toEqual({ width: 50, height: 30 })
  })

  it.each`
    font                  | family                                         | weight      | style
    ${'Lora'}             | ${`"Lora", ${F}, sans-serif`}           | ${'normal'} | ${'normal'}
    ${'TimesBoldItalic'}  | ${`"Liberation Serif", ${F}, serif`}    | ${'bold'}   | ${'italic'}
    ${'HelveticaOblique'} | ${`"Liberation Sans", ${F}, sans-serif`} | ${'normal'} | ${'italic'}
    ${'CourierBold'}      | ${`"Liberation Mono", ${F}, monospace`} | ${'bold'}   | ${'normal'}
    ${'ZapfDingbats'}     | ${'ZapfDingbats, serif'}                       | ${'normal'} | ${'normal'}
    ${'toString'}         | ${`"toString", ${F}, sans-serif`}       | ${'normal'} | ${'normal'}
    ${'Evil"; x'}         | ${`"Evil; x", ${F}, sans-serif`}        | ${'normal'} | ${'normal'}
  `('font $font', ({ font, family, weight, style }) => {
    expect([mapFontToCSS(font), fontWeightOf(font), fontStyleOf(font)]).toEqual([family, weight, style])
  })

  // The step between baselines is the text's own face's, as printed: a standard font steps by
  // its metric face, a web font by itself, a web font the PDF cannot find by Helvetica's.
  it.each`
    font                   | em
    ${'Helvetica'}         | ${1.149902}
    ${'CourierBoldOblique'} | ${1.132812}
    ${'TimesItalic'}       | ${1.149902}
    ${'Symbol'}            | ${1.15}
    ${'Anton'}             | ${1.505371}
    ${'Lato'}              | ${1.2}
    ${'No Such Font'}      | ${1.149902}
    ${'toString'}          | ${1.149902}
  `('line height of $font', ({ font, em }) => {
    expect(lineHeightEm(font)).toBeCloseTo(em, 6)
  })

  it('knows the line height of every web font the editor offers', async () => {
    const { webFontFaces } = await import('./webFonts')
    const custom = new Set(webFontFaces().map((f) => f.family).filter((f) => !f.startsWith('Liberation') && !f.startsWith('Noto') && f !== 'DejaVu Sans'))
    expect(new Set(Object.keys(CUSTOM_LINE_HEIGHTS))).toEqual(custom)
  })

  it.each`
    text                 | shown
    ${'a\nb'}            | ${'a\nb'}
    ${'a\r\nb'}          | ${'a\nb'}
    ${'a\rb\r\rc'}       | ${'a\nb\n\nc'}
    ${'a\n\rb'}          | ${'a\n\nb'}
    ${'tab\tstays'}      | ${'tab\tstays'}
  `('breaks $text where the PDF breaks it', ({ text, shown }) => {
    expect(canvasLineBreaks(text)).toBe(shown)
  })

  it.each`
    zoom   | note
    ${2}   | ${'0.5'}
    ${0.5} | ${'2.0'}
    ${4}   | ${'0.3'}
  `('scale note at zoom $zoom', ({ zoom, note }) => {
    expect(scaleNote(zoom)).toBe(note)
  })
})

describe('clampPositionToBounds', () => {
  const area = { minX: 0, maxX: 170, minY: 0, maxY: 257 }
  const side = 200 / 3.779527559
  it.each`
    name                                | bounds                                   | x       | y       | w       | h       | expected
    ${'QR held at the right edge'}      | ${area}                                  | ${500}  | ${10}   | ${side} | ${side} | ${{ x: 170 - side, y: 10 }}
    ${'below and left of the area'}     | ${area}                                  | ${-4}   | ${-9}   | ${10}   | ${10}   | ${{ x: 0, y: 0 }}
    ${'text by its anchor only'}        | ${area}                                  | ${169}  | ${257}  | ${undefined} | ${undefined} | ${{ x: 169, y: 257 }}
    ${'larger than the area'}           | ${{ minX: 0, maxX: 20, minY: 0, maxY: 20 }} | ${5} | ${5}    | ${50}   | ${50}   | ${{ x: 0, y: 0 }}
    ${'inverted, negative bounds'}      | ${{ minX: -5, maxX: -10, minY: 3, maxY: 1 }} | ${7} | ${7}  | ${1}    | ${1}    | ${{ x: 0, y: 3 }}
    ${'not finite falls back'}          | ${area}                                  | ${Number.NaN} | ${4} | ${1} | ${1} | ${{ x: 11, y: 12 }}
  `('$name', ({ bounds, x, y, w, h, expected }) => {
    const r = clampPositionToBounds(bounds, x, y, 11, 12, w, h)
    expect(r.x).toBeCloseTo(expected.x, 9)
    expect(r.y).toBeCloseTo(expected.y, 9)
  })
})

describe('resizing', () => {
  it.each`
    dx    | dy    | lock    | delta | after
    ${3}  | ${4}  | ${null} | ${4}  | ${null}
    ${4}  | ${3}  | ${null} | ${4}  | ${null}
    ${10} | ${2}  | ${null} | ${10} | ${'x'}
    ${6}  | ${6}  | ${null} | ${6}  | ${'y'}
    ${-7} | ${2}  | ${'y'}  | ${2}  | ${'y'}
    ${1}  | ${20} | ${'x'}  | ${1}  | ${'x'}
  `('delta of ($dx, $dy) with lock $lock', ({ dx, dy, lock, delta, after }) => {
    expect(getEffectiveDelta(dx, dy, lock)).toEqual({ delta, lock: after })
  })

  const qr: ResizeStart = { kind: 'qr', startSizePx: 200 }
  const text: ResizeStart = { kind: 'text', startHeightPx: fontSizePx(24, 2) }
  it.each`
    name                            | start | dx      | dy      | value
    ${'QR 10 px right'}             | ${qr} | ${10}   | ${0}    | ${218.8976}
    ${'QR 200 px up-left'}          | ${qr} | ${-200} | ${-200} | ${50}
    ${'text 10 px down'}            | ${text} | ${0}  | ${10}   | ${38.1733}
    ${'text 100 px up'}             | ${text} | ${0}  | ${-100} | ${5.6693}
    ${'text ignores horizontal'}    | ${text} | ${50} | ${0}    | ${24}
  `('$name', ({ start, dx, dy, value }) => {
    const r = computeResizeResult(start, dx, dy, 2, null)
    expect(r.kind === 'qr' ? r.sizePx : r.kind === 'text' ? r.fontSizePt : Number.NaN).toBeCloseTo(value, 3)
  })

  it.each`
    name                          | width   | height  | lockAspect | dx    | dy    | lock    | result
    ${'locked, below threshold'}  | ${50}   | ${25}   | ${true}    | ${3}  | ${4}  | ${null} | ${{ widthMm: 52, heightMm: 26, lock: null }}
    ${'locked, locks to x'}       | ${50}   | ${25}   | ${true}    | ${10} | ${2}  | ${null} | ${{ widthMm: 55, heightMm: 27.5, lock: 'x' }}
    ${'free ratio'}               | ${50}   | ${25}   | ${false}   | ${10} | ${-6} | ${null} | ${{ widthMm: 55, heightMm: 22, lock: null }}
    ${'tiny stays at 8 px'}       | ${2}    | ${2}    | ${false}   | ${-9} | ${-9} | ${null} | ${{ widthMm: 4, heightMm: 4, lock: null }}
    ${'null size counts as 50'}   | ${null} | ${null} | ${true}    | ${20} | ${0}  | ${null} | ${{ widthMm: 60, heightMm: 60, lock: 'x' }}
    ${'zero height resizes freely'} | ${40} | ${0}    | ${true}    | ${4}  | ${4}  | ${null} | ${{ widthMm: 42, heightMm: 7, lock: null }}
  `('image: $name', ({ width, height, lockAspect, dx, dy, lock, result }) => {
    const r = computeResizeResult(imageResizeStart(width, height, 2, lockAspect), dx, dy, 2, lock)
    expect(r.kind).toBe('image')
    if (r.kind !== 'image') return
    expect(r.widthMm).toBeCloseTo(result.widthMm, 9)
    expect(r.heightMm).toBeCloseTo(result.heightMm, 9)
    expect(r.lock).toBe(result.lock)
  })
})

describe('web font faces', () => {
  it('declares every family with its weights, only files under /fonts/', async () => {
    const { webFontFaces } = await import('./webFonts')
    const faces = webFontFaces()
    const families = new Set(faces.map((f) => f.family))
    // The 43 custom families, the three faces of the standard fonts' metrics and the 17 other fallback faces.
    expect(families.size).toBe(63)
    // The large faces load only for the characters they hold.
    expect(faces.find((f) => f.family === 'Noto Sans CJK')?.range).toMatch(/^U\+1100-11FF, U\+3000-30FF, .*U\+FF00-FFEF$/)
    expect(faces.find((f) => f.family === 'Noto Sans Thai')).toMatchObject({ src: '/fonts/Noto-Sans-Thai-400-normal.woff2', range: expect.stringContaining('U+0E00-0E7F') })
    expect(faces.find((f) => f.family === 'DejaVu Sans')).toEqual({ family: 'DejaVu Sans', weight: 400, style: 'normal', src: '/fonts/DejaVu-Sans-400-normal.woff2' })
    expect(faces.filter((f) => f.family === 'Liberation Serif').map((f) => f.src)).toEqual([
      '/fonts/Liberation-Serif-400-normal.woff2',
      '/fonts/Liberation-Serif-400-italic.woff2',
      '/fonts/Liberation-Serif-700-normal.woff2',
      '/fonts/Liberation-Serif-700-italic.woff2',
    ])
    expect(faces.filter((f) => f.family === 'Open Sans').map((f) => f.src)).toEqual(['/fonts/Open-Sans-400-normal.woff2'])
    expect(faces.filter((f) => f.family === 'Inter').map((f) => f.src)).toEqual([
      '/fonts/Inter-400-normal.woff2',
      '/fonts/Inter-500-normal.woff2',
      '/fonts/Inter-600-normal.woff2',
      '/fonts/Inter-700-normal.woff2',
      '/fonts/Inter-800-normal.woff2',
    ])
  })

  it('declares the script faces and CJK blocks the font build ships', async () => {
    const { SCRIPT_FACES, CJK_RANGES } = await import('./webFonts')
    const { readFileSync } = await import('node:fs')
    const { join } = await import('node:path')
    const lines = (name: string) => readFileSync(join(process.cwd(), '..', 'fonts', name), 'utf8').split('\n').filter((l) => l.trim())
    expect(SCRIPT_FACES.map((f) => f.script)).toEqual(lines('scripts.txt'))
    expect(CJK_RANGES).toEqual(lines('cjk-ranges.txt'))
  })

  it('declares exactly the weights the font build ships beyond 400', async () => {
    const { PAGE_WEIGHTS } = await import('./webFonts')
    const { readFileSync } = await import('node:fs')
    const { join } = await import('node:path')
    const listed = readFileSync(join(process.cwd(), '..', 'fonts', 'page-weights.txt'), 'utf8')
      .split('\n')
      .filter((line) => line.trim())
      .map((line) => {
        const words = line.trim().split(/\s+/)
        const weights = words.filter((w) => /^\d+$/.test(w)).map(Number)
        return [words.filter((w) => !/^\d+$/.test(w)).join(' '), weights] as const
      })
    expect(Object.fromEntries(listed)).toEqual(PAGE_WEIGHTS)
  })
})
