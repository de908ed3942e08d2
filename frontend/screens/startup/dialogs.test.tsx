import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import { AudioProvider, resetSharedAudioForTesting } from './AudioContext'
import { LanguageSelectionDialog } from './LanguageSelectionDialog'
import { MuteButton } from './MuteButton'
import { StartScreen, type StartScreenProps } from './StartScreen'

beforeAll(async () => {
  // jsdom lays nothing out: give attached elements an offset parent so they count as visible.
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.isConnected ? this.parentElement : null
    },
  })
  await initI18n()
})

beforeEach(async () => {
  vi.useFakeTimers()
  localStorage.clear()
  await i18n.changeLanguage('en')
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined)
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {})
})

afterEach(() => {
  cleanup()
  resetSharedAudioForTesting()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function opener() {
  const button = document.createElement('button')
  button.textContent = 'opener'
  document.body.append(button)
  button.focus()
  return button
}

describe('LanguageSelectionDialog', () => {
  it('offers every language in order with flag and native name, in English, and answers the chosen code', async () => {
    await i18n.changeLanguage('de')
    const before = opener()
    const onLanguageSelected = vi.fn()
    const { rerender } = render(<LanguageSelectionDialog isVisible onLanguageSelected={onLanguageSelected} />)
    expect(screen.getByRole('dialog', { name: 'Select Language' })).toBeTruthy()
    const buttons = Array.from(screen.getByRole('dialog').querySelectorAll('button'))
    expect(buttons.map((b) => [b.getAttribute('aria-label'), b.textContent])).toEqual([
      ['English', '🇬🇧English'],
      ['Svenska', '🇸🇪Svenska'],
      ['Español', '🇪🇸Español'],
      ['Français', '🇫🇷Français'],
      ['Suomi', '🇫🇮Suomi'],
      ['Polski', '🇵🇱Polski'],
      ['Deutsch', '🇩🇪Deutsch'],
      ['日本語', '🇯🇵日本語'],
      ['Русский', '🇷🇺Русский'],
      ['العربية', '🇸🇦العربية'],
    ])
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(document.activeElement).toBe(buttons[0])
    // Escape does not close it; only a choice does.
    fireEvent.keyDown(document, { key: 'Escape' })
    expect(screen.queryByRole('dialog')).not.toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Suomi' }))
    expect(onLanguageSelected).toHaveBeenCalledWith('fi')

    rerender(<LanguageSelectionDialog isVisible={false} onLanguageSelected={onLanguageSelected} />)
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(screen.queryByRole('dialog')).toBeNull()
    expect(document.activeElement).toBe(before)
    before.remove()
  })
})

describe('StartScreen', () => {
  function start(overrides: Partial<StartScreenProps> = {}) {
    const calls: string[] = []
    const props: StartScreenProps = {
      isVisible: true,
      onNewTemplate: () => calls.push('new'),
      onOpenTemplate: () => calls.push('open'),
      onBrowsePresets: () => calls.push('presets'),
      onAbout: () => calls.push('about'),
      onDismiss: () => calls.push('dismiss'),
      ...overrides,
    }
    const view = render(<StartScreen {...props} />)
    return { ...view, calls, props }
  }

  it('shows its header and four buttons in order, the create button focused', async () => {
    start()
    expect(screen.getByRole('dialog', { name: 'Letter Template Designer' })).toBeTruthy()
    expect(
      Array.from(document.querySelectorAll('.start-screen__eyebrow, .start-screen__tagline'), (e) => e.textContent),
    ).toEqual(['Pagemint', 'Design printable PDF letter templates for your letter writing'])
    const actions = Array.from(document.querySelectorAll<HTMLButtonElement>('.start-screen__button'))
    expect(actions.map((b) => [b.className.replace('start-screen__button ', ''), b.getAttribute('aria-label'), b.textContent])).toEqual([
      ['start-screen__button--primary', 'Create New Template on a blank page', '+Create New Template'],
      ['start-screen__button--secondary', 'Open Saved Template from this computer', '📂Open Saved Template'],
      ['start-screen__button--secondary', 'Browse Presets built into the app', '📋Browse Presets'],
      ['start-screen__button--tertiary', 'Show information about this app', 'About This App'],
    ])
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(document.activeElement).toBe(actions[0])
  })

  it.each`
    action                                      | calls
    ${'Create New Template on a blank page'}            | ${['new', 'dismiss']}
    ${'Open Saved Template from this computer'} | ${['open', 'dismiss']}
    ${'Browse Presets built into the app'}   | ${['presets', 'dismiss']}
    ${'Show information about this app'}        | ${['about']}
    ${'Close the start screen'}                 | ${['dismiss']}
  `('"$action" calls $calls', ({ action, calls: expected }) => {
    const { calls } = start()
    fireEvent.click(screen.getByRole('button', { name: action }))
    expect(calls).toEqual(expected)
  })

  it('Escape and a backdrop click dismiss it; a click on the card and Escape inside another dialog do not', async () => {
    const { calls } = start()
    await act(() => vi.advanceTimersByTimeAsync(0))
    fireEvent.click(screen.getByRole('dialog'))
    expect(calls).toEqual([])
    fireEvent.click(screen.getByTestId('start-screen'))
    expect(calls).toEqual(['dismiss'])
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' })
    expect(calls).toEqual(['dismiss', 'dismiss'])

    const about = opener() // focus now sits in a dialog opened over the start screen
    fireEvent.keyDown(about, { key: 'Escape' })
    expect(calls).toEqual(['dismiss', 'dismiss'])
    about.remove()
  })

  it('gives focus back to what had it when it closes', async () => {
    const before = opener()
    const { rerender, props } = start()
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(document.activeElement?.textContent).toBe('+Create New Template')
    rerender(<StartScreen {...props} isVisible={false} />)
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(document.activeElement).toBe(before)
    before.remove()
  })
})

describe('MuteButton', () => {
  it.each`
    stored     | label                        | pressed    | afterClick
    ${null}    | ${'Disable startup sound'}   | ${'true'}  | ${'false'}
    ${'false'} | ${'Enable startup sound'}    | ${'false'} | ${'true'}
  `('with stored sound $stored it reads "$label" and a click stores $afterClick', ({ stored, label, pressed, afterClick }) => {
    if (stored !== null) localStorage.setItem('pagemint-startup-sound-enabled-v2', stored)
    render(
      <AudioProvider>
        <MuteButton />
      </AudioProvider>,
    )
    const button = screen.getByRole('button', { name: label })
    expect([button.getAttribute('title'), button.getAttribute('aria-pressed')]).toEqual([label, pressed])
    fireEvent.click(button)
    expect(localStorage.getItem('pagemint-startup-sound-enabled-v2')).toBe(afterClick)
    expect(button.getAttribute('aria-pressed')).toBe(afterClick)
  })
})
