import { act, cleanup, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { StoredImageElement, StoredQRElement } from '../../foundation/model'
import { useCanvasResize } from './useCanvasResize'

let frames: FrameRequestCallback[]
beforeEach(() => {
  frames = []
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
  vi.stubGlobal('cancelAnimationFrame', (id: number) => {
    frames[id - 1] = () => {}
  })
})
afterEach(() => {
  cleanup()
  vi.unstubAllGlobals()
})

const qr: StoredQRElement = {
  type: 'qr',
  id: 'q',
  options: { data: 'x', size: 200, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'M', shape: 'square' },
  position: { x: 0, y: 0 },
}
const image: StoredImageElement = { type: 'image', id: 'i', image_data: [], width: 50, height: 25, position: { x: 0, y: 0 } }

function setup() {
  const area = document.createElement('div')
  area.getBoundingClientRect = () => ({ left: 0, top: 0, right: 340, bottom: 514, width: 340, height: 514, x: 0, y: 0, toJSON: () => ({}) })
  const calls: unknown[][] = []
  const states: boolean[] = []
  const hook = renderHook(() =>
    useCanvasResize({
      qrCodeElements: [qr],
      textElements: [],
      imageElements: [image],
      zoom: 2,
      marginAreaRef: { current: area },
      handleResizeQR: (...a) => calls.push(['qr', ...a]),
      handleResizeText: (...a) => calls.push(['text', ...a]),
      handleResizeImage: (...a) => calls.push(['image', ...a]),
      onResizeStateChange: (s) => states.push(s),
    }),
  )
  return { hook, calls, states }
}

const pointer = (x: number, y: number) => ({ clientX: x, clientY: y, preventDefault: () => {}, stopPropagation: () => {} })
const send = (event: Event) =>
  act(() => {
    document.dispatchEvent(event)
  })
const touch = (type: string, points: [number, number][]) => {
  const event = new Event(type, { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'touches', { value: points.map(([clientX, clientY]) => ({ clientX, clientY })) })
  send(event)
}
const runFrames = () =>
  act(() => {
    for (const f of frames.splice(0)) f(0)
  })

describe('useCanvasResize', () => {
  it('locks a QR resize to the first axis past 5 px and reports one gesture', () => {
    const { hook, calls, states } = setup()
    act(() => hook.result.current.handleResizeStart(pointer(100, 100), { kind: 'qr', index: 0 }, false))
    send(new MouseEvent('mousemove', { clientX: 110, clientY: 102 }))
    runFrames()
    // Locked to x now: a later vertical pull does not count.
    send(new MouseEvent('mousemove', { clientX: 110, clientY: 160 }))
    runFrames()
    send(new MouseEvent('mouseup'))
    expect(calls.map(([kind, index, size]) => [kind, index, Number((size as number).toFixed(2))])).toEqual([
      ['qr', 0, 218.9],
      ['qr', 0, 218.9],
    ])
    expect(states).toEqual([true, false])
  })

  it.each`
    name                             | free     | isTouch  | to            | size
    ${'locked aspect'}               | ${false} | ${false} | ${[103, 104]} | ${[52, 26]}
    ${'free with Shift'}             | ${true}  | ${false} | ${[110, 94]}  | ${[55, 22]}
    ${'touch keeps the aspect'}      | ${true}  | ${true}  | ${[103, 104]} | ${[52, 26]}
  `('image: $name', ({ free, isTouch, to, size }) => {
    const { hook, calls } = setup()
    act(() => hook.result.current.handleResizeStart(pointer(100, 100), { kind: 'image', index: 0, allowFreeRatio: free }, isTouch))
    if (isTouch) touch('touchmove', [to])
    else send(new MouseEvent('mousemove', { clientX: to[0], clientY: to[1] }))
    runFrames()
    const [, , w, h] = calls[0] as [string, number, number, number]
    expect([w, h].map((v) => Number(v.toFixed(6)))).toEqual(size)
  })

  it('starts nothing for an index outside its list', () => {
    const { hook, states } = setup()
    act(() => hook.result.current.handleResizeStart(pointer(0, 0), { kind: 'text', index: 0 }, false))
    act(() => hook.result.current.handleResizeStart(pointer(0, 0), { kind: 'qr', index: 3 }, false))
    expect([states, hook.result.current.resizeState]).toEqual([[], null])
  })

  it('ends a touch resize on a second finger and drops its pending frame', () => {
    const { hook, calls, states } = setup()
    act(() => hook.result.current.handleResizeStart(pointer(100, 100), { kind: 'qr', index: 0 }, true))
    touch('touchmove', [[150, 100]])
    touch('touchmove', [[150, 100], [10, 10]])
    runFrames()
    expect([calls, states]).toEqual([[], [true, false]])
  })

  it('turns only a one-finger touch into a pointer', () => {
    const { hook } = setup()
    const event = (n: number) => ({ touches: Array.from({ length: n }, () => ({ clientX: 4, clientY: 5 })), preventDefault() {}, stopPropagation() {} })
    expect(hook.result.current.pointerFromTouch(event(1))?.clientY).toBe(5)
    expect(hook.result.current.pointerFromTouch(event(2))).toBeUndefined()
  })
})
