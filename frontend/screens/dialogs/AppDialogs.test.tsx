import { cleanup, fireEvent, render } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { AppDialogsProps } from './AppDialogs'

// The start-up screens are their own subject; here only what is shown and what is wired.
vi.mock('../startup', () => {
  const stub = (name: string) => (props: { isVisible?: boolean; onDismiss?: () => void; onAbout?: () => void }) =>
    props.isVisible === false ? null : (
      <div data-stub={name}>
        {props.onAbout ? <button onClick={props.onAbout}>about</button> : null}
        {props.onDismiss ? <button onClick={props.onDismiss}>dismiss</button> : null}
      </div>
    )
  return {
    SplashScreen: stub('splash'),
    MuteButton: stub('mute'),
    LaunchAnimation: stub('launch'),
    LanguageSelectionDialog: stub('language'),
    StartScreen: stub('start'),
  }
})
const { AppDialogs } = await import('./AppDialogs')

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(cleanup)

function props(overrides: Partial<AppDialogsProps>): AppDialogsProps {
  return {
    isLoading: false,
    showLaunchAnimation: false,
    showLanguageDialog: false,
    aboutOpen: false,
    showStartScreen: false,
    onSplashComplete: vi.fn(),
    onLaunchAnimationComplete: vi.fn(),
    onLaunchAnimationError: vi.fn(),
    onLanguageSelected: vi.fn(),
    onAboutClose: vi.fn(),
    onNewTemplate: vi.fn(),
    onOpenTemplate: vi.fn(),
    onBrowsePresets: vi.fn(),
    onAbout: vi.fn(),
    onStartScreenDismiss: vi.fn(),
    ...overrides,
  }
}

const shown = () => Array.from(document.querySelectorAll('[data-stub]')).map((e) => e.getAttribute('data-stub'))

describe('AppDialogs', () => {
  it.each([
    { name: 'loading', state: { isLoading: true }, out: ['splash', 'mute'] },
    { name: 'intro video', state: { showLaunchAnimation: true }, out: ['mute', 'launch'] },
    { name: 'language choice', state: { showLanguageDialog: true }, out: ['mute', 'language'] },
    { name: 'start screen', state: { showStartScreen: true }, out: ['start'] },
    { name: 'main view', state: {}, out: [] },
  ])('$name shows $out', ({ state, out }) => {
    render(<AppDialogs {...props(state)} />)
    expect(shown()).toEqual(out)
  })

  it('wires the start screen and the about dialog', () => {
    const p = props({ showStartScreen: true, aboutOpen: true })
    render(<AppDialogs {...p} />)
    fireEvent.click(document.querySelector('button')!)
    fireEvent.click(document.querySelectorAll('[data-stub] button')[1]!)
    fireEvent.keyDown(document, { key: 'Escape' })
    expect([p.onAbout, p.onStartScreenDismiss, p.onAboutClose].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 1, 1])
    expect(document.querySelector('.about-dialog')).not.toBeNull()
  })
})
