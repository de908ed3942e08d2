import { cleanup, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { PIXELS_TO_MM, type PositionBounds } from '../../editor/context'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import type { KeyboardShortcutsInput } from './useKeyboardShortcuts'

const detectOS = vi.hoisted(() => vi.fn(() => 'linux'))
vi.mock('../../foundation/platform', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../foundation/platform')>()),
  detectOS,
}))
const { useKeyboardShortcuts } = await import('./useKeyboardShortcuts')

const BOUNDS: PositionBounds = { minX: 0, maxX: 190, minY: 0, maxY: 277 }
const QR_MM = 200 / PIXELS_TO_MM

const qr = (x: number, y: number): StoredQRElement =>
  ({ type: 'qr', id: 'q', options: { size: 200 }, position: { x, y } }) as unknown as StoredQRElement
const text = (x: number, y: number): StoredTextElement =>
  ({ type: 'text', id: 't', text: 'Hi', font: 'Helvetica', font_size: 12, color: [0, 0, 0], position: { x, y } }) as StoredTextElement
const image = (x: number, y: number, width: number | null, height: number | null): StoredImageElement =>
  ({ type: 'image', id: 'i', image_data: [], width, height, position: { x, y } }) as StoredImageElement

type Handlers = Pick<
  KeyboardShortcutsInput,
  | 'onDeleteQR'
  | 'onDeleteText'
  | 'onDeleteImage'
  | 'onUpdateQRPosition'
  | 'onUpdateTextPosition'
  | 'onUpdateImagePosition'
  | 'onUndo'
  | 'onRedo'
  | 'onZoomIn'
  | 'onZoomOut'
  | 'onZoomReset'
>

function install(overrides: Partial<KeyboardShortcutsInput> = {}) {
  const handlers: Handlers = {
    onDeleteQR: vi.fn(),
    onDeleteText: vi.fn(),
    onDeleteImage: vi.fn(),
    onUpdateQRPosition: vi.fn(),
    onUpdateTextPosition: vi.fn(),
    onUpdateImagePosition: vi.fn(),
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onZoomIn: vi.fn(),
    onZoomOut: vi.fn(),
    onZoomReset: vi.fn(),
  }
  const input: KeyboardShortcutsInput = {
    selectedElement: null,
    selectedQRIndex: null,
    selectedTextIndex: null,
    selectedImageIndex: null,
    qrCodeElements: [qr(10, 10)],
    textElements: [text(20, 20)],
    imageElements: [image(30, 30, 40, null)],
    positionBounds: BOUNDS,
    ...handlers,
    ...overrides,
  }
  const view = renderHook((props: KeyboardShortcutsInput) => useKeyboardShortcuts(props), { initialProps: input })
  return { handlers, input, view }
}

/** Every handler call as [name, ...arguments], so a case names the one effect it expects. */
function calls(handlers: Handlers): unknown[][] {
  return Object.entries(handlers).flatMap(([name, fn]) => (fn as ReturnType<typeof vi.fn>).mock.calls.map((args) => [name, ...args]))
}

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = window): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(event)
  return event
}

beforeEach(() => detectOS.mockReturnValue('linux'))
afterEach(() => {
  cleanup()
  document.body.innerHTML = ''
})

const qrSelected = { selectedElement: 'qr' as const, selectedQRIndex: 0 }
const textSelected = { selectedElement: 'text' as const, selectedTextIndex: 0 }
const imageSelected = { selectedElement: 'image' as const, selectedImageIndex: 0 }

describe('useKeyboardShortcuts on the page', () => {
  it.each([
    { name: 'Right moves a QR 1 mm', sel: qrSelected, key: 'ArrowRight', init: {}, effect: [['onUpdateQRPosition', 0, 11, 10]], prevented: true },
    { name: 'Up adds to y', sel: textSelected, key: 'ArrowUp', init: {}, effect: [['onUpdateTextPosition', 0, 20, 21]], prevented: true },
    { name: 'Shift Down takes 5 mm from y', sel: textSelected, key: 'ArrowDown', init: { shiftKey: true }, effect: [['onUpdateTextPosition', 0, 20, 15]], prevented: true },
    {
      name: 'an image of no set height keeps within maxY',
      sel: imageSelected,
      key: 'ArrowLeft',
      init: {},
      effect: [['onUpdateImagePosition', 0, 29, 30]],
      prevented: true,
    },
    { name: 'Delete asks for a deletion without preventing', sel: qrSelected, key: 'Delete', init: {}, effect: [['onDeleteQR', 0]], prevented: false },
    { name: 'Backspace on an image', sel: imageSelected, key: 'Backspace', init: {}, effect: [['onDeleteImage', 0]], prevented: false },
    { name: 'no selection leaves arrows alone', sel: {}, key: 'ArrowRight', init: {}, effect: [], prevented: false },
    { name: 'no selection leaves Delete alone', sel: {}, key: 'Delete', init: {}, effect: [], prevented: false },
    { name: 'a stale index does nothing', sel: { selectedElement: 'text' as const, selectedTextIndex: 4 }, key: 'ArrowUp', init: {}, effect: [], prevented: false },
    { name: 'Control Z undoes', sel: {}, key: 'z', init: { ctrlKey: true }, effect: [['onUndo']], prevented: true },
    { name: 'Control Shift Z redoes', sel: {}, key: 'Z', init: { ctrlKey: true, shiftKey: true }, effect: [['onRedo']], prevented: true },
    { name: 'Control Y redoes', sel: {}, key: 'Y', init: { ctrlKey: true }, effect: [['onRedo']], prevented: true },
    { name: 'Control = zooms in', sel: {}, key: '=', init: { ctrlKey: true }, effect: [['onZoomIn']], prevented: true },
    { name: 'Control + zooms in', sel: {}, key: '+', init: { ctrlKey: true, shiftKey: true }, effect: [['onZoomIn']], prevented: true },
    { name: 'Control - zooms out', sel: {}, key: '-', init: { ctrlKey: true }, effect: [['onZoomOut']], prevented: true },
    { name: 'Control 0 resets the zoom', sel: {}, key: '0', init: { ctrlKey: true }, effect: [['onZoomReset']], prevented: true },
    { name: 'Command Z is not the modifier off macOS', sel: {}, key: 'z', init: { metaKey: true }, effect: [], prevented: false },
    { name: 'a bare = does not zoom', sel: {}, key: '=', init: {}, effect: [], prevented: false },
  ])('$name', ({ sel, key, init, effect, prevented }) => {
    const { handlers } = install(sel)
    const event = press(key, init)
    expect(calls(handlers)).toEqual(effect)
    expect(event.defaultPrevented).toBe(prevented)
  })

  it('Shift Right stops a 200-pixel QR at the right edge of the usable area', () => {
    const { handlers } = install({ ...qrSelected, qrCodeElements: [qr(BOUNDS.maxX - 53, 100)] })
    press('ArrowRight', { shiftKey: true })
    const [, , x, y] = calls(handlers)[0] as [string, number, number, number]
    expect(x).toBeCloseTo(BOUNDS.maxX - QR_MM, 9)
    expect(x).toBeCloseTo(BOUNDS.maxX - 52.9, 1)
    expect(y).toBe(100)
  })

  it('the lower limit wins when an element is larger than the area', () => {
    const small: PositionBounds = { minX: 5, maxX: 30, minY: 5, maxY: 30 }
    const { handlers } = install({ ...imageSelected, positionBounds: small, imageElements: [image(5, 5, 50, 50)] })
    press('ArrowRight')
    expect(calls(handlers)).toEqual([['onUpdateImagePosition', 0, 5, 5]])
  })

  it('reads the latest element list and follows a new selection', () => {
    const { handlers, input, view } = install(qrSelected)
    view.rerender({ ...input, qrCodeElements: [qr(50, 60)] })
    press('ArrowLeft')
    view.rerender({ ...input, qrCodeElements: [qr(50, 60)], ...textSelected, selectedElement: 'text' })
    press('ArrowLeft')
    expect(calls(handlers)).toEqual([
      ['onUpdateQRPosition', 0, 49, 60],
      ['onUpdateTextPosition', 0, 19, 20],
    ])
  })
})

describe('useKeyboardShortcuts in fields', () => {
  it.each([
    { name: 'Control Z in a text area undoes the design', tag: 'textarea', key: 'z', init: { ctrlKey: true }, effect: [['onUndo']], prevented: true },
    { name: 'Control Shift Z in an input redoes', tag: 'input', key: 'z', init: { ctrlKey: true, shiftKey: true }, effect: [['onRedo']], prevented: true },
    { name: 'Delete in a text area stays the field\'s', tag: 'textarea', key: 'Delete', init: {}, effect: [], prevented: false },
    { name: 'Backspace in a number field stays the field\'s', tag: 'number', key: 'Backspace', init: {}, effect: [], prevented: false },
    { name: 'arrows in an input stay the field\'s', tag: 'input', key: 'ArrowUp', init: {}, effect: [], prevented: false },
    { name: 'Control = in an input stays the field\'s', tag: 'input', key: '=', init: { ctrlKey: true }, effect: [], prevented: false },
    { name: 'Delete on a checkbox still deletes', tag: 'checkbox', key: 'Delete', init: {}, effect: [['onDeleteQR', 0]], prevented: false },
    { name: 'Delete on a button of an open dialog does nothing', tag: 'dialog-button', key: 'Delete', init: {}, effect: [], prevented: false },
    { name: 'Control Z in an open dialog does nothing', tag: 'dialog-button', key: 'z', init: { ctrlKey: true }, effect: [], prevented: false },
  ])('$name', ({ tag, key, init, effect, prevented }) => {
    const { handlers } = install(qrSelected)
    let field: HTMLElement
    if (tag === 'textarea') field = document.createElement('textarea')
    else if (tag === 'dialog-button') {
      const dialog = Object.assign(document.createElement('div'), { role: 'dialog' })
      dialog.setAttribute('aria-modal', 'true')
      field = dialog.appendChild(document.createElement('button'))
      document.body.append(dialog)
    } else field = Object.assign(document.createElement('input'), { type: tag === 'input' ? 'text' : tag })
    if (!field.isConnected) document.body.append(field)
    const event = press(key, init, field)
    expect(calls(handlers)).toEqual(effect)
    expect(event.defaultPrevented).toBe(prevented)
  })
})

describe('useKeyboardShortcuts on macOS', () => {
  it.each([
    { name: 'Control Z does nothing', key: 'z', init: { ctrlKey: true }, effect: [] },
    { name: 'Command Z undoes', key: 'z', init: { metaKey: true }, effect: [['onUndo']] },
    { name: 'Command Shift Z redoes', key: 'z', init: { metaKey: true, shiftKey: true }, effect: [['onRedo']] },
    { name: 'Command Control Z does nothing', key: 'z', init: { metaKey: true, ctrlKey: true }, effect: [] },
    { name: 'Command 0 resets the zoom', key: '0', init: { metaKey: true }, effect: [['onZoomReset']] },
  ])('$name', ({ key, init, effect }) => {
    detectOS.mockReturnValue('macos')
    const { handlers } = install()
    press(key, init)
    expect(calls(handlers)).toEqual(effect)
  })
})

describe('useKeyboardShortcuts beside the canvas', () => {
  it('moves once when another listener has already moved the element for this key press', () => {
    const { handlers } = install(textSelected)
    const canvasMove = vi.fn((event: KeyboardEvent) => event.preventDefault())
    // Registered on the page before the hook's, as the canvas is.
    document.addEventListener('keydown', canvasMove)
    try {
      press('ArrowUp', {}, document.body)
    } finally {
      document.removeEventListener('keydown', canvasMove)
    }
    expect(canvasMove).toHaveBeenCalledTimes(1)
    expect(calls(handlers)).toEqual([])
  })
})
