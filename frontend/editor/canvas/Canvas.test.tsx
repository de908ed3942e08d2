import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import i18next from 'i18next'
import { useState } from 'react'
import { I18nextProvider, initReactI18next } from 'react-i18next'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import type { StoredImageElement, StoredQRElement, StoredTextElement, UITemplate, Watermark } from '../../foundation/model'
import { ElementContextProvider, type ElementContextValue } from '../context'

vi.mock('../../foundation/readiness', () => ({ isDeskhostContext: () => false }))

import { Canvas } from './Canvas'
import { FALLBACK_FAMILIES } from './geometry'

afterEach(cleanup)
const i18n = i18next.createInstance()
beforeAll(async () => {
  await i18n.use(initReactI18next).init({ lng: 'en', resources: { en: { translation: {} } }, interpolation: { escapeValue: false } })
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

const template: UITemplate = { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, lineStartOffset: 0, lineEndOffset: 0 }
const bounds = { minX: 0, maxX: 170, minY: 0, maxY: 257 }
const qr = (x: number, y: number): StoredQRElement => ({
  type: 'qr',
  id: `qr-${x}`,
  options: { data: '', size: 200, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'M', shape: 'square' },
  position: { x, y },
})
const text = (value: string, font = 'Helvetica'): StoredTextElement => ({
  type: 'text',
  id: 'text-1',
  text: value,
  font,
  font_size: 24,
  color: [10, 20, 30],
  position: { x: 5, y: 100 },
})
const image = (): StoredImageElement => ({ type: 'image', id: 'img-1', image_data: [], width: null, height: 30, position: { x: 10, y: 10 } })

interface HarnessProps {
  qrs?: StoredQRElement[]
  texts?: StoredTextElement[]
  images?: StoredImageElement[]
  zoom?: number
  watermark?: Watermark | null
  onZoom?: (zoom: number) => void
  tpl?: UITemplate
}

/** A small stand-in for the application: keeps the lists and the selection, applies moves. */
function Harness({ qrs = [], texts = [], images = [], zoom = 2, watermark = null, onZoom = () => {}, tpl = template }: HarnessProps) {
  const [qrCodeElements, setQrs] = useState(qrs)
  const [textElements, setTexts] = useState(texts)
  const [imageElements] = useState(images)
  const [selection, setSelection] = useState<{ kind: 'qr' | 'text' | 'image' | null; index: number | null }>({ kind: null, index: null })
  const at = (kind: 'qr' | 'text' | 'image') => (selection.kind === kind ? selection.index : null)
  const move = <T extends { position: { x: number; y: number } }>(set: (f: (l: T[]) => T[]) => void) => (i: number, x: number, y: number) =>
    set((list) => list.map((e, j) => (j === i ? { ...e, position: { x, y } } : e)))
  const noop = () => {}
  const value: ElementContextValue = {
    qrCodeElements,
    textElements,
    imageElements,
    qrOptions: {} as ElementContextValue['qrOptions'],
    selectedElement: selection.kind,
    selectedQRIndex: at('qr'),
    selectedTextIndex: at('text'),
    selectedImageIndex: at('image'),
    selectQR: (index) => setSelection({ kind: 'qr', index }),
    selectText: (index) => setSelection({ kind: 'text', index }),
    selectImage: (index) => setSelection({ kind: 'image', index }),
    clearSelection: () => setSelection({ kind: null, index: null }),
    handleDeleteQR: noop,
    handleDeleteText: noop,
    handleDeleteImage: noop,
    handleAddQR: noop,
    handleAddText: noop,
    handleAddImage: noop,
    handleQROptionsChange: noop,
    handleTextElementChange: noop,
    handleImageElementChange: noop,
    handleUpdateQRPosition: move(setQrs),
    handleUpdateTextPosition: move(setTexts),
    handleUpdateImagePosition: noop,
    handleResizeQR: noop,
    handleResizeText: noop,
    handleResizeImage: noop,
  }
  return (
    <I18nextProvider i18n={i18n}>
      <ElementContextProvider value={value}>
        <button type="button" onClick={value.clearSelection}>
          deselect
        </button>
        <textarea aria-label="notes" />
        <input type="range" aria-label="size" />
        <Canvas template={tpl} positionBounds={bounds} watermark={watermark} zoom={zoom} onZoomChange={onZoom} />
      </ElementContextProvider>
    </I18nextProvider>
  )
}

const px = (value: string) => Number.parseFloat(value)

describe('Canvas drawing', () => {
  it.each`
    zoom   | reported
    ${6}   | ${4}
    ${0.2} | ${0.5}
  `('draws zoom $zoom at $reported and reports it back', ({ zoom, reported }) => {
    const onZoom = vi.fn()
    const { container } = render(<Harness zoom={zoom} onZoom={onZoom} />)
    expect(onZoom).toHaveBeenCalledWith(reported)
    expect(px((container.querySelector('.canvas') as HTMLElement).style.width)).toBeCloseTo(210 * reported)
  })

  it('draws the margin area, the ruled lines and the elements from the numbers', () => {
    const { container } = render(<Harness qrs={[qr(10, 20)]} texts={[text('Dear', 'TimesBoldItalic')]} images={[image()]} />)
    const area = container.querySelector('.margin-area') as HTMLElement
    expect([area.style.left, area.style.top, area.style.width, area.style.height]).toEqual(['40px', '40px', '340px', '514px'])
    // One drawing for all lines: a single path, 25 lines from the top of the area, 20 px apart.
    const ruled = container.querySelector('.template-lines') as SVGElement
    expect(ruled.getAttribute('data-line-count')).toBe('25')
    // Each line on the middle of the pixel row its place falls in.
    const ys = [...(ruled.querySelector('path')?.getAttribute('d') ?? '').matchAll(/M40 ([\d.]+)h340/g)].map((m) => Number(m[1]))
    expect([ys.length, ys[0], ys[24]]).toEqual([25, 40.5, 520.5])

    const code = container.querySelector('.qr-element') as HTMLElement
    expect(px(code.style.width)).toBeCloseTo(105.83, 2)
    expect(px(code.style.top)).toBeCloseTo(514 - (40 + 105.833), 2)
    expect(code.className).toBe('canvas-element qr-element  qr-element--empty')
    expect(code.textContent).toBe('QR')

    // The text's baseline, not its box, stands on the element's point.
    const anchor = container.querySelector('.text-anchor') as HTMLElement
    const strut = px((anchor.querySelector('.text-anchor__strut') as HTMLElement).style.height)
    expect(px(anchor.style.left)).toBeCloseTo(2 * 5, 4)
    expect(px(anchor.style.top) + strut).toBeCloseTo(514 - 2 * 100, 4)
    const words = container.querySelector('.text-element') as HTMLElement
    // Laid out large and scaled down about the baseline's start: 16.93 px on screen.
    const k = Number(anchor.style.getPropertyValue('--text-scale'))
    expect(anchor.style.transform).toBe(`scale(${1 / k})`)
    expect(anchor.style.transformOrigin).toBe(`0 ${strut}px`)
    expect(px(words.style.fontSize) / k).toBeCloseTo(16.93, 2)
    expect([words.style.fontFamily, words.style.fontWeight, words.style.fontStyle, words.style.color, words.style.lineHeight]).toEqual([
      `"Liberation Serif", ${FALLBACK_FAMILIES}, serif`,
      'bold',
      'italic',
      'rgb(10, 20, 30)',
      // Times steps its lines by its metric face, whatever faces a line uses.
      '1.149902',
    ])
    expect(words.getAttribute('aria-label')).toBe('Text element: Dear - Drag to move or use arrow keys to position')

    const picture = container.querySelector('.image-element') as HTMLElement
    expect([picture.style.width, picture.style.height, picture.textContent]).toEqual(['100px', '60px', 'IMG'])
  })

  it('draws thousands of texts in groups of a frame each, in order, each taking its own presses', () => {
    const frames: FrameRequestCallback[] = []
    const spies = [
      vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => frames.push(run)),
      vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {}),
    ]
    const texts = Array.from({ length: 250 }, (_, i) => ({ ...text(`line ${i}`), id: `text-${i}` }))
    const { container } = render(<Harness texts={texts} />)
    while (frames.length > 0) act(() => frames.shift()!(0))
    const groups = [...container.querySelectorAll('.margin-area > .text-batch')]
    expect(groups.map((group) => group.querySelectorAll(':scope > .text-anchor').length)).toEqual([100, 100, 50])
    const drawn = [...container.querySelectorAll('.text-element')]
    expect(drawn.map((e) => e.textContent)).toEqual(texts.map((t) => t.text))
    expect(drawn.map((e) => e.getAttribute('data-index'))).toEqual(texts.map((_, i) => String(i)))
    fireEvent.mouseDown(drawn[234] as HTMLElement, { button: 0, clientX: 5, clientY: 5 })
    expect(drawn[234]?.className).toContain('selected')
    for (const spy of spies) spy.mockRestore()
  })

  it.each`
    spacing     | count      | shape
    ${0}        | ${'0'}     | ${null}
    ${0.0001}   | ${'2570000'} | ${'rect'}
    ${0.5}      | ${'514'}   | ${'path'}
  `('draws $count lines as one shape for a spacing of $spacing', ({ spacing, count, shape }) => {
    const { container } = render(<Harness tpl={{ ...template, lineSpacing: spacing }} />)
    const ruled = container.querySelector('.template-lines') as SVGElement
    expect(ruled.getAttribute('data-line-count')).toBe(count)
    expect(ruled.children.length).toBe(shape ? 1 : 0)
    if (shape) expect(ruled.children[0]?.tagName).toBe(shape)
  })

  it('draws the watermark as the PDF prints it: from its start point, counter-clockwise, see-through', () => {
    const mark: Watermark = { text: '<b>DRAFT</b>', font_size: 48, color: [200, 0, 0], opacity: 0.3, angle: 30 }
    const { container } = render(<Harness watermark={mark} />)
    const node = container.querySelector('.canvas-watermark') as HTMLElement
    expect([node.textContent, node.getAttribute('aria-label')]).toEqual(['<b>DRAFT</b>', 'Watermark: <b>DRAFT</b>'])
    const strut = px((node.querySelector('.canvas-watermark__strut') as HTMLElement).style.height)
    // 12 bytes at 48 pt: 0.6 em each, half of it left of the page centre; the centre is 148.5 mm down.
    expect(px(node.style.left)).toBeCloseTo(((297.63824 - 12 * 48 * 0.3) / 2.83465) * 2, 2)
    expect(px(node.style.top) + strut).toBeCloseTo(148.5 * 2, 2)
    expect(node.style.transformOrigin).toBe(`0 ${strut}px`)
    expect(node.style.transform).toMatch(/^rotate\(-30deg\) scale\([\d.]+\)$/)
    const text = node.querySelector('.canvas-watermark__text') as HTMLElement
    expect([text.style.color, text.style.opacity]).toEqual(['rgb(200, 0, 0)', '0.3'])
  })

  it.each`
    zoom   | label          | note
    ${2}   | ${'Zoom: 200%'} | ${'1px = 0.5mm'}
    ${0.5} | ${'Zoom: 50%'}  | ${'1px = 2.0mm'}
  `('zoom controls at $zoom', ({ zoom, label, note }) => {
    const onZoom = vi.fn()
    render(<Harness zoom={zoom} onZoom={onZoom} />)
    expect(screen.getByText(label)).toBeTruthy()
    expect(screen.getByText(note)).toBeTruthy()
    const reset = screen.getByRole('button', { name: 'Reset zoom to default' })
    expect(reset.getAttribute('title')).toBe('Reset to default zoom (200%)')
    fireEvent.click(reset)
    fireEvent.change(screen.getByRole('slider', { name: 'Canvas zoom level' }), { target: { value: '3.1' } })
    expect(onZoom.mock.calls).toEqual([[2], [3.1]])
  })
})

describe('Canvas pictures before they load', () => {
  // The head of a baseline JPEG: SOI, then its frame header.
  const jpegHead = (width: number, height: number) =>
    Uint8Array.from([0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1])
  const photo = (head: number[], width: number | null, height: number | null): StoredImageElement => ({
    type: 'image',
    id: 'photo-1',
    image_data: jpegHead(head[0] as number, head[1] as number),
    width,
    height,
    position: { x: 10, y: 10 },
  })
  const loadAs = (img: HTMLImageElement, width: number, height: number) => {
    Object.defineProperty(img, 'naturalWidth', { value: width, configurable: true })
    Object.defineProperty(img, 'naturalHeight', { value: height, configurable: true })
    fireEvent.load(img)
  }

  it.each`
    case                                          | head            | width   | height  | loaded          | box
    ${'a copy of the same shape loads'}           | ${[3000, 2000]} | ${40}   | ${null} | ${[256, 171]}   | ${[80, 53.33]}
    ${'the picture loads in another shape'}       | ${[3000, 2000]} | ${40}   | ${null} | ${[2000, 3000]} | ${[80, 120]}
    ${'a picture sized by its pixels loads so'}   | ${[100, 50]}    | ${null} | ${null} | ${[100, 50]}    | ${[52.92, 26.46]}
    ${'it loads at other pixels'}                 | ${[100, 50]}    | ${null} | ${null} | ${[200, 100]}   | ${[105.83, 52.92]}
  `('has the shape its head gives from its first frame; then $case', async ({ head: pixels, width, height, loaded, box }) => {
    const urls = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:photo')
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {})
    try {
      const { container } = render(<Harness images={[photo(pixels, width, height)]} zoom={2} />)
      const picture = container.querySelector('.image-element') as HTMLElement
      const size = () => [px(picture.style.width), px(picture.style.height)]
      const head = size()
      // A picture with bytes never shows the placeholder that stands for none, not even while
      // its copy is being made.
      expect(picture.querySelector('.image-placeholder')).toBeNull()
      await act(async () => {})
      const img = picture.querySelector('img') as HTMLImageElement
      expect(img).not.toBeNull()
      expect(size()).toEqual(head)
      loadAs(img, loaded[0], loaded[1])
      const [w, h] = size()
      expect([w, h].map((v) => Math.round((v as number) * 100) / 100)).toEqual(box)
      expect((head[1] as number) / (head[0] as number)).toBeCloseTo((pixels[1] as number) / (pixels[0] as number), 5)
    } finally {
      urls.mockRestore()
    }
  })
})

describe('Canvas keyboard and announcements', () => {
  const status = () => screen.getByRole('status').textContent
  const press = (key: string, shiftKey = false, target: EventTarget = document.body) => {
    const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true })
    act(() => {
      target.dispatchEvent(event)
    })
    return event.defaultPrevented
  }

  it('moves the selected element with the arrows and announces it', () => {
    const { container } = render(<Harness qrs={[qr(10, 20)]} />)
    expect(status()).toBe('')
    fireEvent.mouseDown(container.querySelector('.qr-element') as HTMLElement)
    fireEvent.mouseUp(document)
    expect(status()).toBe('QR code 1 selected. Position: X: 10.0mm, Y: 20.0mm')
    expect(press('ArrowRight')).toBe(true)
    expect(press('ArrowUp', true)).toBe(true)
    expect(status()).toBe('QR code 1 selected. Position: X: 11.0mm, Y: 25.0mm')
    fireEvent.click(screen.getByRole('button', { name: 'deselect' }))
    expect(status()).toBe('QR code 1 moved to X: 11.0mm, Y: 25.0mm')
    expect(press('ArrowLeft')).toBe(false)
  })

  it('leaves arrows to text fields, and left/right to sliders', () => {
    const { container } = render(<Harness texts={[text('A very long greeting that runs on and on')]} />)
    fireEvent.mouseDown(container.querySelector('.text-element') as HTMLElement)
    fireEvent.mouseUp(document)
    expect(status()).toBe('Text element 1 selected: "A very long greeting that runs". Position: X: 5.0mm, Y: 100.0mm')
    const notes = screen.getByRole('textbox', { name: 'notes' })
    const slider = screen.getByRole('slider', { name: 'size' })
    expect([press('ArrowUp', false, notes), press('ArrowRight', false, slider), press('ArrowUp', false, slider)]).toEqual([false, false, true])
    expect(status()).toBe('Text element 1 selected: "A very long greeting that runs". Position: X: 5.0mm, Y: 101.0mm')
  })

  it('leaves a press that another listener already handled', () => {
    const { container } = render(<Harness qrs={[qr(10, 20)]} />)
    fireEvent.mouseDown(container.querySelector('.qr-element') as HTMLElement)
    fireEvent.mouseUp(document)
    const handled = document.createElement('div')
    handled.addEventListener('keydown', (event) => event.preventDefault())
    document.body.appendChild(handled)
    try {
      expect([press('ArrowRight', false, handled), press('ArrowDown')]).toEqual([true, true])
      expect(status()).toBe('QR code 1 selected. Position: X: 10.0mm, Y: 19.0mm')
    } finally {
      handled.remove()
    }
  })

  it('clamps a keyboard move into the margin area', () => {
    const { container } = render(<Harness qrs={[qr(117, 0)]} />)
    fireEvent.mouseDown(container.querySelector('.qr-element') as HTMLElement)
    fireEvent.mouseUp(document)
    press('ArrowRight', true)
    press('ArrowDown')
    expect(status()).toBe('QR code 1 selected. Position: X: 117.1mm, Y: 0.0mm')
  })
})
