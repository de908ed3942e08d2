import { act, cleanup, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useCanvasDrag } from './useCanvasDrag'

const bounds = { minX: 0, maxX: 170, minY: 0, maxY: 257 }
let frames: FrameRequestCallback[]

beforeEach(() => {
  vi.useFakeTimers()
  frames = []
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
  vi.stubGlobal('cancelAnimationFrame', (id: number) => {
    frames[id - 1] = () => {}
  })
})
afterEach(() => {
  cleanup()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

function setup(zoom = 2) {
  const area = document.createElement('div')
  const box = document.createElement('div')
  box.className = 'qr-element'
  box.dataset.index = '0'
  area.appendChild(box)
  area.getBoundingClientRect = () => ({ left: 100, top: 50, right: 440, bottom: 564, width: 340, height: 514, x: 100, y: 50, toJSON: () => ({}) })
  const moves: [number, number, number][] = []
  const states: boolean[] = []
  const hook = renderHook(() =>
    useCanvasDrag({
      marginAreaRef: { current: area },
      handleUpdateQRPosition: (i, x, y) => moves.push([i, x, y]),
      handleUpdateTextPosition: () => {},
      handleUpdateImagePosition: () => {},
      positionBounds: bounds,
      zoom,
      onDragStateChange: (d) => states.push(d),
    }),
  )
  return { hook, moves, states, box }
}

const press = (x: number, y: number) => ({ clientX: x, clientY: y, preventDefault: () => {}, stopPropagation: () => {} })
const point = (x: number, y: number) => ({ clientX: x, clientY: y })
function touchEvent(type: string, touches: { clientX: number; clientY: number }[]) {
  const event = new Event(type, { bubbles: true, cancelable: true })
  Object.defineProperty(event, 'touches', { value: touches })
  act(() => {
    document.dispatchEvent(event)
  })
}
const mouse = (type: string, x = 0, y = 0) =>
  act(() => {
    document.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true }))
  })
const runFrames = () =>
  act(() => {
    const pending = frames.splice(0)
    for (const f of pending) f(0)
  })

describe('mouse drag', () => {
  it('moves the box once per frame from the latest pointer and stores the place once, at release', () => {
    const { hook, moves, states, box } = setup()
    act(() => hook.result.current.handleMouseDown(press(200, 300), 'qr', 10, 20, 0, 52.9, 52.9))
    mouse('mousemove', 205, 300)
    mouse('mousemove', 220, 310)
    runFrames()
    expect(moves).toEqual([])
    expect(box.style.translate).toBe('20px 10px')
    // A release drops the move still waiting for its frame.
    mouse('mousemove', 260, 310)
    mouse('mouseup')
    expect(moves).toEqual([[0, 20, 15]])
    expect(box.style.translate).toBe('')
    expect(states).toEqual([true, false])
    expect(hook.result.current.dragState).toBeNull()
  })

  it('stops at the right edge of the margin area', () => {
    const { hook, moves } = setup()
    const side = 200 / 3.779527559
    act(() => hook.result.current.handleMouseDown(press(200, 300), 'qr', 100, 20, 0, side, side))
    mouse('mousemove', 600, 300)
    runFrames()
    mouse('mouseup')
    expect(moves[0]?.[1]).toBeCloseTo(170 - side, 9)
  })

  it('drops moves while the zoom is not a positive number', () => {
    const { hook, moves } = setup(0)
    act(() => hook.result.current.handleMouseDown(press(200, 300), 'qr', 10, 20, 0))
    mouse('mousemove', 240, 300)
    runFrames()
    mouse('mouseup')
    expect(moves).toEqual([])
  })
})

describe('touch drag', () => {
  it('moves nothing under 10 px, then jumps the whole distance at once', () => {
    const { hook, moves } = setup()
    act(() => hook.result.current.handleTouchStart({ touches: [point(200, 300)] }, 'qr', 10, 20, 0))
    touchEvent('touchmove', [point(209, 300)])
    expect(moves).toEqual([])
    touchEvent('touchmove', [point(212, 300)])
    touchEvent('touchmove', [point(204, 300)])
    expect(moves).toEqual([])
    touchEvent('touchend', [])
    expect(moves).toEqual([[0, 12, 20]])
  })

  it.each`
    after  | starts
    ${100} | ${false}
    ${150} | ${true}
  `('a mouse press $after ms after a touch ends starts a drag: $starts', ({ after, starts }) => {
    const { hook, states } = setup()
    act(() => hook.result.current.handleTouchStart({ touches: [point(200, 300)] }, 'qr', 10, 20, 0))
    touchEvent('touchend', [])
    act(() => vi.advanceTimersByTime(after))
    act(() => hook.result.current.handleMouseDown(press(200, 300), 'qr', 10, 20, 0))
    expect(states).toEqual(starts ? [true, false, true] : [true, false])
  })

  it('ends when a second finger lands, and a two-finger start begins nothing', () => {
    const { hook, moves, states } = setup()
    act(() => hook.result.current.handleTouchStart({ touches: [point(200, 300)] }, 'qr', 10, 20, 0))
    touchEvent('touchmove', [point(230, 300), point(400, 400)])
    touchEvent('touchmove', [point(260, 300)])
    expect([moves, states]).toEqual([[], [true, false]])
    act(() => vi.advanceTimersByTime(200))
    act(() => hook.result.current.handleTouchStart({ touches: [point(1, 1), point(2, 2)] }, 'qr', 10, 20, 0))
    expect(states).toEqual([true, false])
  })

  it('reports the end when the canvas goes away mid-drag', () => {
    const { hook, states } = setup()
    act(() => hook.result.current.handleMouseDown(press(200, 300), 'qr', 10, 20, 0))
    hook.unmount()
    expect(states).toEqual([true, false])
  })
})
