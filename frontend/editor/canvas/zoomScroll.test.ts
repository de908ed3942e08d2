import { describe, expect, it } from 'vitest'
import { scrollAfterZoom } from './zoomScroll'

// A wrapper 800 x 600 with 16 px padding; the page 210·z x 297·z, centred while it fits.
const PAD = 16
const VIEW = { width: 800, height: 600 }
const page = (zoom: number) => {
  const width = 210 * zoom
  const height = 297 * zoom
  const contentWidth = Math.max(VIEW.width, width + 2 * PAD)
  return {
    zoom,
    pageLeft: Math.max(PAD, (contentWidth - width) / 2),
    pageTop: PAD,
    maxLeft: contentWidth - VIEW.width,
    maxTop: Math.max(0, height + 2 * PAD - VIEW.height),
  }
}
const from = (zoom: number, scrollLeft: number, scrollTop: number) => ({ ...page(zoom), scrollLeft, scrollTop })
const zoomTo = (before: ReturnType<typeof from>, zoom: number) => {
  const after = page(zoom)
  return scrollAfterZoom(before, after, { ...VIEW, maxLeft: after.maxLeft, maxTop: after.maxTop })
}

describe('scrollAfterZoom', () => {
  it.each`
    case                                                            | zoom | left  | top    | to     | expected
    ${'back to 200 % after scrolling far down at 400 %: page bottom'} | ${4} | ${72} | ${600} | ${2}   | ${{ left: 0, top: 26 }}
    ${'to 50 %: nothing left to scroll'}                            | ${4} | ${72} | ${620} | ${0.5} | ${{ left: 0, top: 0 }}
    ${'in from 200 % at the top: the page centre stays centred'}    | ${2} | ${0}  | ${0}   | ${4}   | ${{ left: 36, top: 284 }}
    ${'from the bottom at 400 % to 300 %: at the new end'}          | ${4} | ${72} | ${620} | ${3}   | ${{ left: 0, top: 323 }}
  `('$case', ({ zoom, left, top, to, expected }) => {
    const next = zoomTo(from(zoom, left, top), to)
    expect({ left: Math.round(next.left), top: Math.round(next.top) }).toEqual(expected)
    const room = page(to)
    expect(next.left).toBeGreaterThanOrEqual(0)
    expect(next.top).toBeGreaterThanOrEqual(0)
    expect(next.left).toBeLessThanOrEqual(room.maxLeft)
    expect(next.top).toBeLessThanOrEqual(room.maxTop)
  })

  it('keeps the page point under the view centre when there is room', () => {
    const before = from(4, 36, 300)
    const next = zoomTo(before, 3.5)
    const mm = (z: number, p: { pageLeft: number; pageTop: number }, l: number, t: number) => [
      (l + VIEW.width / 2 - p.pageLeft) / z,
      (t + VIEW.height / 2 - p.pageTop) / z,
    ]
    const [, y0] = mm(4, before, 36, 300)
    const [, y1] = mm(3.5, page(3.5), next.left, next.top)
    expect(y1).toBeCloseTo(y0!, 6)
  })
})
