import { act, cleanup, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AudioProvider, resetSharedAudioForTesting } from './AudioContext'
import { SplashScreen } from './SplashScreen'

vi.mock('lottie-web/build/player/lottie_light', () => ({
  default: {
    loadAnimation: vi.fn(() => ({ play: vi.fn(), pause: vi.fn(), goToAndStop: vi.fn(), destroy: vi.fn() })),
  },
}))

let play: ReturnType<typeof vi.spyOn>

function reducedMotion(reduce: boolean) {
  window.matchMedia = vi.fn((query: string) => ({
    matches: reduce && query === '(prefers-reduced-motion: reduce)',
    media: query,
    onchange: null,
    addEventListener: vi.fn(),
    removeEventListener: vi.fn(),
    addListener: vi.fn(),
    removeListener: vi.fn(),
    dispatchEvent: vi.fn(),
  })) as unknown as typeof window.matchMedia
}

function showSplash(onComplete = vi.fn(), isVisible = true) {
  const view = render(
    <AudioProvider>
      <SplashScreen isVisible={isVisible} onComplete={onComplete} />
    </AudioProvider>,
  )
  return { ...view, onComplete }
}

const status = () => screen.getByRole('status').textContent
const percent = () => document.querySelector('.loading-panel__percent')?.textContent

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  reducedMotion(false)
  play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined)
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {})
  // Frames every 16 ms of the fake clock.
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((draw) => setTimeout(() => draw(performance.now()), 16) as unknown as number)
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => clearTimeout(id))
})

afterEach(() => {
  cleanup()
  resetSharedAudioForTesting()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('SplashScreen', () => {
  it('fills over 3.78 s with its status lines and completes once, 300 ms after the last tick', async () => {
    const { onComplete } = showSplash()
    expect([status(), percent()]).toEqual(['Teaching the canvas to behave', '0%'])
    const fill = document.querySelector<HTMLElement>('.loading-panel__bar-fill')!

    await act(() => vi.advanceTimersByTimeAsync(37.8 * 14 + 1))
    expect([status(), percent(), fill.style.transform]).toEqual(['Teaching the canvas to behave', '14%', 'scaleX(0.14)'])
    await act(() => vi.advanceTimersByTimeAsync(37.8))
    expect([status(), percent()]).toEqual(['Loading loading messages...', '15%'])

    await act(() => vi.advanceTimersByTimeAsync(3780 - 37.8 * 15))
    expect([status(), percent(), fill.style.transform]).toEqual(['Welcome, friend!', '100%', 'scaleX(1)'])
    await act(() => vi.advanceTimersByTimeAsync(298))
    expect(onComplete).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(3))
    expect(onComplete).toHaveBeenCalledTimes(1)
    await act(() => vi.advanceTimersByTimeAsync(5000))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('completes by its safeguard at 4780 ms when the ticker stalls', async () => {
    // Only the safeguard's own timer runs: the ticker never fires.
    const realSetTimeout = window.setTimeout
    vi.spyOn(window, 'setTimeout').mockImplementation(((fn: () => void, ms?: number) =>
      ms === 4780 ? realSetTimeout(fn, ms) : 0) as unknown as typeof setTimeout)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { onComplete } = showSplash()
    await act(() => vi.advanceTimersByTimeAsync(4779))
    expect(onComplete).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(onComplete).toHaveBeenCalledTimes(1)
    expect(warn).toHaveBeenCalledWith('[SplashScreen] Safeguard: Calling onComplete after maximum wait time')
    expect(screen.getByRole('status').textContent).toBe('Teaching the canvas to behave')
  })

  it.each`
    reduce   | stored     | plays    | muted
    ${false} | ${null}    | ${true}  | ${false}
    ${false} | ${'false'} | ${true}  | ${true}
    ${true}  | ${null}    | ${false} | ${false}
  `('with reduced motion $reduce and stored sound $stored, the sound starts: $plays', async ({ reduce, stored, plays, muted }) => {
    reducedMotion(reduce)
    if (stored !== null) localStorage.setItem('pagemint-startup-sound-enabled-v2', stored)
    const { onComplete } = showSplash()
    // Not before the splash's first frame is on screen (two frames later); then as its fade-in
    // ends, or (where no animation runs, as here) 0.4 s later.
    await act(() => vi.advanceTimersByTimeAsync(32 + 399))
    expect(play).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(play).toHaveBeenCalledTimes(plays ? 1 : 0)
    if (plays) expect(document.querySelector('audio')!.muted).toBe(muted)
    // The sequence goes on either way.
    await act(() => vi.advanceTimersByTimeAsync(4080))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('the sound comes in as the fade-in ends, not before the first frame; another animation ending does not start it', async () => {
    showSplash()
    const root = document.querySelector('.splash-screen')!
    const ended = (name: string, target: Element) => {
      const event = new Event('animationend', { bubbles: true })
      Object.defineProperty(event, 'animationName', { value: name })
      act(() => void target.dispatchEvent(event))
    }
    await act(() => vi.advanceTimersByTimeAsync(32))
    ended('splash-shell-in', root.querySelector('.splash-shell')!)
    ended('splash-float', root)
    expect(play).not.toHaveBeenCalled()
    ended('splash-in', root)
    expect(play).toHaveBeenCalledTimes(1)
    await act(() => vi.advanceTimersByTimeAsync(1000))
    expect(play).toHaveBeenCalledTimes(1)
  })

  it('a refused sound is only noted on the debug console', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {})
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    play.mockRejectedValue(new Error('refused'))
    const { onComplete } = showSplash()
    await act(() => vi.advanceTimersByTimeAsync(432))
    await act(() => vi.advanceTimersByTimeAsync(3000))
    expect(debug).toHaveBeenCalledWith(
      '[SplashScreen] Startup sound play failed (expected in some browsers):',
      new Error('refused'),
    )
    await act(() => vi.advanceTimersByTimeAsync(1100))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('shows its English texts whatever the language, and leaving visibility stops the ticker', async () => {
    const { onComplete, rerender } = showSplash()
    expect(
      Array.from(document.querySelectorAll('.splash-eyebrow, .splash-title, .splash-tagline'), (e) => e.textContent),
    ).toEqual(['Pagemint', 'Letter Template Designer', 'Design printable PDF letter templates for your letter writing'])
    expect(screen.getByTestId('splash-screen').className).toBe('splash-screen visible')
    rerender(
      <AudioProvider>
        <SplashScreen isVisible={false} onComplete={onComplete} />
      </AudioProvider>,
    )
    expect(screen.getByTestId('splash-screen').className).toBe('splash-screen fading-out')
    await act(() => vi.advanceTimersByTimeAsync(6000))
    expect(onComplete).not.toHaveBeenCalled()
    expect(screen.queryByTestId('splash-screen')).toBeNull()
  })
})
