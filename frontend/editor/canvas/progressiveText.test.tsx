import { act, renderHook } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useProgressiveCount } from './useProgressiveCount'
import { linesStart, textStart, unitsToFill } from './visibleText'

describe('the start of a long line', () => {
  it.each`
    case                                   | text                  | units | start
    ${'a short text whole'}                | ${'abc'}              | ${5}  | ${'abc'}
    ${'a long one cut'}                    | ${'abcdef'}           | ${4}  | ${'abcd'}
    ${'never half a surrogate pair'}       | ${'abc\u{1F600}def'}  | ${4}  | ${'abc\u{1F600}'}
  `('$case', ({ text, units, start }) => {
    expect(textStart(text, units)).toBe(start)
  })

  it('cuts each line of a text of several on its own', () => {
    expect(linesStart('abcdef\nxy\nlmnopq', 3)).toBe('abc\nxy\nlmn')
  })

  it('holds more characters than fit, and some when nothing is known', () => {
    // 400 px of a 10 px font: no more than 400 / 3 characters of a third of its size fit.
    expect(unitsToFill(400, 10)).toBeGreaterThanOrEqual(134)
    expect(unitsToFill(0, 10)).toBeGreaterThan(0)
    expect(unitsToFill(400, Number.NaN)).toBeGreaterThan(0)
  })
})

describe('useProgressiveCount', () => {
  afterEach(() => vi.restoreAllMocks())

  it('draws a few more at once, thousands a batch per frame', () => {
    const frames: FrameRequestCallback[] = []
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => frames.push(run))
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => {})
    const view = renderHook(({ count, list = 'a' }) => useProgressiveCount(count, 100, list), { initialProps: { count: 250 } as { count: number; list?: string } })
    expect(view.result.current).toBe(100)
    act(() => frames.shift()!(0))
    expect(view.result.current).toBe(200)
    act(() => frames.shift()!(0))
    expect(view.result.current).toBe(250)
    expect(frames).toHaveLength(0)
    // One added, or a hundred: at once.
    view.rerender({ count: 251 })
    expect(view.result.current).toBe(251)
    view.rerender({ count: 351 })
    expect(view.result.current).toBe(351)
    // Another list of as many: the long one before is taken down in a frame of its own, then a
    // batch per frame again.
    view.rerender({ count: 351, list: 'b' })
    expect(view.result.current).toBe(0)
    act(() => frames.shift()!(0))
    expect(view.result.current).toBe(100)
    // Fewer: at once.
    view.rerender({ count: 3, list: 'b' })
    expect(view.result.current).toBe(3)
    // Another list after a short one: its first batch at once.
    view.rerender({ count: 250, list: 'c' })
    expect(view.result.current).toBe(100)
  })
})
