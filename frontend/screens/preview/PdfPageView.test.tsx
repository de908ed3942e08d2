import { act, cleanup, render } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { PdfPage } from './pdfPage'

const openFirstPage = vi.hoisted(() => vi.fn())
vi.mock('./pdfRenderer', () => ({ loadPdfRenderer: () => Promise.resolve({ openFirstPage }) }))

const { PdfPageView, fitScale } = await import('./PdfPageView')

const A4 = { widthPt: 595.28, heightPt: 841.89 }

interface FakePage extends PdfPage {
  draws: { scale: number; pixelRatio: number; cancelled: boolean }[]
  closed: boolean
}

function fakePage(): FakePage {
  const page: FakePage = {
    ...A4,
    draws: [],
    closed: false,
    draw(canvas, scale, pixelRatio) {
      const record = { scale, pixelRatio, cancelled: false }
      page.draws.push(record)
      canvas.width = Math.round(A4.widthPt * scale * pixelRatio)
      canvas.height = Math.round(A4.heightPt * scale * pixelRatio)
      return { done: Promise.resolve(), cancel: () => void (record.cancelled = true) }
    },
    close: async () => void (page.closed = true),
  }
  return page
}

beforeEach(() => {
  openFirstPage.mockReset()
  vi.stubGlobal('fetch', vi.fn(async () => ({ arrayBuffer: async () => new Uint8Array([37, 80, 68, 70]).buffer })))
  // A frame of 600 by 500 CSS pixels.
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(600)
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(500)
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage: vi.fn() } as unknown as CanvasRenderingContext2D)
})

afterEach(() => {
  cleanup()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const flush = () => act(async () => {})

describe('fitScale', () => {
  it.each`
    box                             | expected
    ${{ width: 600, height: 500 }}  | ${(500 - 24) / 841.89}
    ${{ width: 300, height: 2000 }} | ${(300 - 24) / 595.28}
    ${{ width: 20, height: 500 }}   | ${0}
  `('fits A4 into $box.width x $box.height', ({ box, expected }) => {
    expect(fitScale(A4, box)).toBeCloseTo(expected, 6)
  })
})

describe('PdfPageView', () => {
  it.each([1, 2, 1.5])('draws one canvas pixel per screen pixel at a ratio of %s', async (ratio) => {
    vi.stubGlobal('devicePixelRatio', ratio)
    const page = fakePage()
    openFirstPage.mockResolvedValue(page)
    const onRendered = vi.fn()
    render(<PdfPageView pdfUrl="blob:a" isReady={false} title="PDF Preview" onRendered={onRendered} onRenderError={vi.fn()} />)
    await flush()
    expect(page.draws).toEqual([{ scale: fitScale(A4, { width: 600, height: 500 }), pixelRatio: ratio, cancelled: false }])
    const canvas = document.querySelector('canvas')!
    expect(parseFloat(canvas.style.width) * ratio).toBeCloseTo(canvas.width, 6)
    expect(parseFloat(canvas.style.height) * ratio).toBeCloseTo(canvas.height, 6)
    expect(onRendered).toHaveBeenCalledWith('blob:a')
  })

  it('a new URL closes the old page and draws its own; a late old document is closed unseen', async () => {
    const first = fakePage()
    const second = fakePage()
    let lateFirst: (page: PdfPage) => void = () => {}
    openFirstPage.mockImplementationOnce(() => new Promise((resolve) => (lateFirst = resolve))).mockResolvedValueOnce(second)
    const onRendered = vi.fn()
    const view = render(<PdfPageView pdfUrl="blob:a" isReady={false} title="t" onRendered={onRendered} onRenderError={vi.fn()} />)
    await flush()
    view.rerender(<PdfPageView pdfUrl="blob:b" isReady={false} title="t" onRendered={onRendered} onRenderError={vi.fn()} />)
    await flush()
    await act(async () => lateFirst(first))
    expect(first.closed).toBe(true)
    expect(first.draws).toEqual([])
    expect(onRendered.mock.calls).toEqual([['blob:b']])
    view.unmount()
    expect(second.closed).toBe(true)
  })

  it('reports a PDF it cannot read with its URL', async () => {
    openFirstPage.mockRejectedValue(new Error('Invalid PDF structure.'))
    const onRenderError = vi.fn()
    render(<PdfPageView pdfUrl="blob:a" isReady={false} title="t" onRendered={vi.fn()} onRenderError={onRenderError} />)
    await flush()
    expect(onRenderError).toHaveBeenCalledWith('blob:a', 'Invalid PDF structure.')
  })
})
