import { act, cleanup, fireEvent, render } from '@testing-library/react'
import { useRef, type ReactNode } from 'react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { restoreFocusWithFallback, useFocusTrap, type FocusTrapOptions } from './focus'

// jsdom lays nothing out: give every attached element an offset parent and a box, on screen
// unless it carries data-left (its left edge in pixels, as a skip link parked off screen).
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.isConnected ? this.parentElement : null
    },
  })
  HTMLElement.prototype.getBoundingClientRect = function (this: HTMLElement) {
    const left = Number(this.dataset.left ?? 10)
    return { x: left, y: 10, left, top: 10, width: 80, height: 20, right: left + 80, bottom: 30, toJSON: () => ({}) } as DOMRect
  }
})

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  cleanup()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function Dialog({ children, options }: { children?: ReactNode; options?: FocusTrapOptions }) {
  const ref = useRef<HTMLDivElement>(null)
  useFocusTrap(ref, options)
  return (
    <div ref={ref} data-testid="dialog">
      {children}
    </div>
  )
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent ?? document.activeElement?.getAttribute('data-testid')

async function tick() {
  await act(async () => {
    vi.runOnlyPendingTimers()
  })
}

describe('useFocusTrap', () => {
  it('focuses the first enabled control, skipping a disabled one', async () => {
    render(
      <Dialog>
        <button disabled>Disabled</button>
        <button>First</button>
        <button>Last</button>
      </Dialog>,
    )
    await tick()
    expect(focused()).toBe('First')
  })

  it.each`
    name                             | start      | shift    | expected
    ${'Shift+Tab on the first wraps'} | ${'First'} | ${true}  | ${'Last'}
    ${'Tab on the last wraps'}        | ${'Last'}  | ${false} | ${'First'}
    ${'Tab in the middle is left alone'} | ${'Middle'} | ${false} | ${'Middle'}
  `('$name', async ({ start, shift, expected }) => {
    const { getByText } = render(
      <Dialog>
        <button>First</button>
        <button>Middle</button>
        <button>Last</button>
      </Dialog>,
    )
    await tick()
    getByText(start).focus()
    fireEvent.keyDown(document, { key: 'Tab', shiftKey: shift })
    expect(focused()).toBe(expected)
  })

  it.each`
    name                                                   | from          | event                                                | expected
    ${'Shift+Tab from outside enters at the last'}          | ${'outside'}  | ${{ key: 'Tab', shiftKey: true }}                    | ${'Last'}
    ${'Tab from the page body enters at the first'}         | ${'body'}     | ${{ key: 'Tab' }}                                    | ${'First'}
    ${'Shift+Tab from the dialog itself goes to the last'}  | ${'dialog'}   | ${{ key: 'Tab', shiftKey: true }}                    | ${'Last'}
    ${'a Shift+Tab that WebKitGTK names Unidentified wraps'} | ${'First'}   | ${{ key: 'Unidentified', code: 'Tab', keyCode: 9, shiftKey: true }} | ${'Last'}
  `('$name', async ({ from, event, expected }) => {
    const { getByText, getByTestId } = render(
      <>
        <button>Outside</button>
        <Dialog>
          <button>First</button>
          <button>Last</button>
        </Dialog>
      </>,
    )
    await tick()
    const dialog = getByTestId('dialog')
    dialog.tabIndex = -1
    if (from === 'outside') getByText('Outside').focus()
    else if (from === 'body') (document.activeElement as HTMLElement).blur()
    else if (from === 'dialog') dialog.focus()
    else getByText(from).focus()
    fireEvent.keyDown(document, event)
    expect(focused()).toBe(expected)
  })

  it('only the dialog on top moves focus', async () => {
    const { getByText } = render(
      <>
        <Dialog>
          <button>Below</button>
        </Dialog>
        <Dialog>
          <button>Top first</button>
          <button>Top last</button>
        </Dialog>
      </>,
    )
    await tick()
    getByText('Top last').focus()
    fireEvent.keyDown(document, { key: 'Tab' })
    expect(focused()).toBe('Top first')
  })

  it('Escape calls the callback', async () => {
    const onEscape = vi.fn()
    render(<Dialog options={{ onEscape }}><button>Only</button></Dialog>)
    fireEvent.keyDown(document, { key: 'Escape' })
    expect(onEscape).toHaveBeenCalledTimes(1)
  })

  it('an empty dialog is focused itself with tabindex -1 for the life of the trap', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { getByTestId, rerender } = render(<Dialog />)
    await tick()
    const dialog = getByTestId('dialog')
    expect(dialog.getAttribute('tabindex')).toBe('-1')
    expect(document.activeElement).toBe(dialog)
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn.mock.calls[0]![0]).toBe(
      '[useFocusTrap] Container element is not focusable. Temporarily setting tabindex="-1" to enable focus. Consider adding tabindex="-1" to the container element to avoid this warning.',
    )
    rerender(<Dialog options={{ enabled: false }} />)
    expect(dialog.hasAttribute('tabindex')).toBe(false)
  })

  it('a new Escape callback on every render re-arms and refocuses the first control', async () => {
    const { getByText, rerender } = render(
      <Dialog options={{ onEscape: () => {} }}>
        <button>First</button>
        <button>Second</button>
      </Dialog>,
    )
    await tick()
    getByText('Second').focus()
    rerender(
      <Dialog options={{ onEscape: () => {} }}>
        <button>First</button>
        <button>Second</button>
      </Dialog>,
    )
    await tick()
    expect(focused()).toBe('First')
  })
})

describe('restoreFocusWithFallback', () => {
  it('returns focus to the opener while it is still there', () => {
    const { getByText } = render(<button>Opener</button>)
    expect(restoreFocusWithFallback(getByText('Opener'))).toBe(true)
    expect(focused()).toBe('Opener')
  })

  it('falls back to the first visible control when the opener is gone', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {})
    const { getByText } = render(
      <div>
        <div hidden><button>Hidden</button></div>
        <button disabled>Disabled</button>
        <a href="#x">Link</a>
        <button>Button</button>
      </div>,
    )
    const gone = document.createElement('button')
    expect(restoreFocusWithFallback(gone)).toBe(true)
    expect(document.activeElement).toBe(getByText('Link'))
    expect(console.debug).toHaveBeenCalledWith('[Focus Management] Previous element no longer exists in DOM')
  })

  it('prefers what is left around the lost element, skipping an off-screen skip link, then the home', () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {})
    const { getByText, getByTestId } = render(
      <div>
        <a href="#main" data-left="-9999">Skip to main content</a>
        <main tabIndex={-1} data-focus-home="" data-testid="home">
          <button>Canvas</button>
        </main>
        <aside>
          <div data-testid="list">
            <button>First item</button>
            <button>Second item</button>
          </div>
        </aside>
      </div>,
    )
    const second = getByText('Second item')
    second.focus()
    second.remove()
    expect(restoreFocusWithFallback(second)).toBe(true)
    expect(document.activeElement).toBe(getByText('First item'))

    // The whole list gone: nothing is left near it, so focus rests in the main area.
    const first = getByText('First item')
    first.focus()
    getByTestId('list').remove()
    expect(restoreFocusWithFallback(first)).toBe(true)
    expect(document.activeElement).toBe(getByTestId('home'))
  })

  it('goes on past an opener that can no longer take focus', () => {
    const { getByText } = render(
      <div>
        <button disabled>Refresh</button>
        <button>Close</button>
      </div>,
    )
    expect(restoreFocusWithFallback(getByText('Refresh'))).toBe(true)
    expect(focused()).toBe('Close')
  })

  it('answers false with nothing to focus', () => {
    expect(restoreFocusWithFallback(null)).toBe(false)
  })
})
