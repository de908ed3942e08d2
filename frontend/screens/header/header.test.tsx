import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import * as logger from '../../foundation/logger'
import { shellModuleLoaders } from '../../foundation/readiness'
import { AudioProvider, resetSharedAudioForTesting } from '../startup/AudioContext'
import { getDonationUrl, openDonationPage, resetDonationForTesting, resolveDonationUrl } from './donation'
import { Header, SHELL_POLL_LIMIT_MS, type HeaderProps } from './Header'
import { LanguageSwitcher } from './LanguageSwitcher'
import { detectDeskhostLowEndArmLinux, resetPerformanceModeForTesting, usePerformanceMode } from './performance'
import { PerformanceModeToggle } from './PerformanceModeToggle'
import { PresetSelector } from './PresetSelector'
import {
  PERFORMANCE_STORAGE_KEY,
  SIDEBAR_WIDTH_STORAGE_KEY,
  STARTUP_SOUND_STORAGE_KEY,
  THEME_STORAGE_KEY,
  isStartupSoundEnabled,
  readPerformancePreference,
  readSidebarWidths,
  readThemePreference,
  storeSidebarWidths,
} from './settings'
import { installFakeMedia, type FakeMedia } from './testMedia'
import { ThemeToggle } from './ThemeToggle'
import { themeStore } from './useTheme'

const DARK = '(prefers-color-scheme: dark)'
const REDUCE = '(prefers-reduced-motion: reduce)'
const SHELL_GLOBALS = ['__DESKHOST__', '__DESKHOST_IPC__', '__DESKHOST_INTERNALS__', '__DESKHOST_METADATA__'] as const

let media: FakeMedia

beforeAll(async () => {
  await initI18n()
})

beforeEach(async () => {
  localStorage.clear()
  themeStore.reset()
  resetPerformanceModeForTesting()
  resetDonationForTesting()
  media = installFakeMedia()
  // jsdom has no media playback.
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined)
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined)
  document.documentElement.removeAttribute('data-theme')
  document.documentElement.removeAttribute('data-motion')
  if (i18n.language !== 'en') await i18n.changeLanguage('en')
})

afterEach(() => {
  cleanup()
  media.restore()
  resetSharedAudioForTesting()
  vi.useRealTimers()
  vi.restoreAllMocks()
  for (const name of SHELL_GLOBALS) delete (window as unknown as Record<string, unknown>)[name]
})

function setProcessors(count: number | undefined) {
  Object.defineProperty(navigator, 'hardwareConcurrency', { configurable: true, get: () => count })
}

function enterShell() {
  ;(window as unknown as Record<string, unknown>).__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve(null) }
}

describe('stored settings', () => {
  it.each`
    stored       | theme     | performance
    ${null}      | ${'auto'} | ${'auto'}
    ${'light'}   | ${'light'} | ${'auto'}
    ${'dark'}    | ${'dark'} | ${'auto'}
    ${'on'}      | ${'auto'} | ${'on'}
    ${'off'}     | ${'auto'} | ${'off'}
    ${'Dark'}    | ${'auto'} | ${'auto'}
    ${''}        | ${'auto'} | ${'auto'}
  `('a stored $stored reads back as theme $theme and performance $performance', ({ stored, theme, performance }) => {
    if (stored !== null) {
      localStorage.setItem(THEME_STORAGE_KEY, stored)
      localStorage.setItem(PERFORMANCE_STORAGE_KEY, stored)
    }
    expect([readThemePreference(), readPerformancePreference()]).toEqual([theme, performance])
  })

  it.each`
    stored       | enabled
    ${null}      | ${true}
    ${'true'}    | ${true}
    ${'false'}   | ${false}
    ${'FALSE'}   | ${true}
    ${'0'}       | ${true}
  `('a stored sound setting $stored means sound enabled $enabled', ({ stored, enabled }) => {
    if (stored !== null) localStorage.setItem(STARTUP_SOUND_STORAGE_KEY, stored)
    expect(isStartupSoundEnabled()).toBe(enabled)
  })

  it.each`
    stored                              | left   | right
    ${null}                             | ${250} | ${250}
    ${'{"left": 900}'}                  | ${500} | ${250}
    ${'{"left": 10, "right": 320.5}'}   | ${150} | ${320.5}
    ${'{"left": "300", "right": null}'} | ${250} | ${250}
    ${'not json'}                       | ${250} | ${250}
    ${'[1, 2]'}                         | ${250} | ${250}
    ${'null'}                           | ${250} | ${250}
  `('stored side-bar widths $stored read back as $left and $right', ({ stored, left, right }) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_WIDTH_STORAGE_KEY, stored)
    expect(readSidebarWidths()).toEqual({ left, right })
  })

  it('writes both widths at once and ignores a storage that refuses', () => {
    storeSidebarWidths({ left: 180, right: 420 })
    expect(JSON.parse(localStorage.getItem(SIDEBAR_WIDTH_STORAGE_KEY)!)).toEqual({ left: 180, right: 420 })
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError')
    })
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError')
    })
    expect(() => storeSidebarWidths({ left: 200, right: 200 })).not.toThrow()
    expect(readSidebarWidths()).toEqual({ left: 250, right: 250 })
  })
})

describe('theme', () => {
  it('follows the system live under "auto" and keeps "auto" stored', () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'sepia')
    render(<ThemeToggle />)
    const root = document.documentElement
    expect(root.getAttribute('data-theme')).toBe('light')
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('auto')
    act(() => media.set(DARK, true))
    expect(root.getAttribute('data-theme')).toBe('dark')
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('auto')
    expect(screen.getByRole('radio', { name: 'Auto - Follow system setting' }).getAttribute('data-theme')).toBe('dark')
  })

  it('offers light, auto and dark; the arrows select with wrap-around', () => {
    localStorage.setItem(THEME_STORAGE_KEY, 'dark')
    render(<ThemeToggle />)
    const radios = screen.getAllByRole('radio')
    expect(radios.map((r) => [r.getAttribute('aria-label'), r.getAttribute('title'), r.getAttribute('aria-checked')])).toEqual([
      ['Light - Light mode', 'Light mode', 'false'],
      ['Auto - Follow system setting', 'Follow system setting', 'false'],
      ['Dark - Dark mode', 'Dark mode', 'true'],
    ])
    fireEvent.keyDown(radios[2]!, { key: 'ArrowRight' })
    expect(document.activeElement).toBe(radios[0])
    expect(radios[0]!.getAttribute('aria-checked')).toBe('true')
    expect(radios[0]!.className).toBe('theme-toggle-button active')
    expect([document.documentElement.getAttribute('data-theme'), localStorage.getItem(THEME_STORAGE_KEY)]).toEqual([
      'light',
      'light',
    ])
    fireEvent.keyDown(radios[0]!, { key: 'ArrowUp' })
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('dark')
    fireEvent.click(radios[1]!)
    expect(localStorage.getItem(THEME_STORAGE_KEY)).toBe('auto')
  })
})

describe('performance mode', () => {
  it.each`
    platform   | arch         | cpus         | expected
    ${'linux'} | ${'aarch64'} | ${4}         | ${true}
    ${'Linux'} | ${'ARM64'}   | ${6}         | ${true}
    ${'linux'} | ${'armv7l'}  | ${1}         | ${true}
    ${'linux'} | ${'aarch64'} | ${8}         | ${false}
    ${'linux'} | ${'aarch64'} | ${7}         | ${false}
    ${'linux'} | ${'aarch64'} | ${undefined} | ${false}
    ${'linux'} | ${'x86_64'}  | ${4}         | ${false}
    ${'macos'} | ${'aarch64'} | ${4}         | ${false}
    ${'linux'} | ${undefined} | ${4}         | ${false}
  `('$platform on $arch with $cpus processors: low-end $expected', async ({ platform, arch, cpus, expected }) => {
    enterShell()
    setProcessors(cpus)
    vi.spyOn(shellModuleLoaders, 'os').mockResolvedValue({
      platform: async () => platform,
      ...(arch === undefined ? {} : { arch: async () => arch }),
    } as never)
    expect(await detectDeskhostLowEndArmLinux()).toBe(expected)
  })

  it('answers false outside the shell and when the operating-system service fails', async () => {
    setProcessors(4)
    const os = vi.spyOn(shellModuleLoaders, 'os')
    expect(await detectDeskhostLowEndArmLinux()).toBe(false)
    expect(os).not.toHaveBeenCalled()
    enterShell()
    os.mockRejectedValue(new Error('Failed to fetch dynamically imported module'))
    expect(await detectDeskhostLowEndArmLinux()).toBe(false)
  })

  it('resolves "auto" to reduce on a low-end ARM shell and when the system asks', async () => {
    enterShell()
    setProcessors(4)
    vi.spyOn(shellModuleLoaders, 'os').mockResolvedValue({ platform: () => 'linux', arch: () => 'aarch64' } as never)
    function Probe() {
      const mode = usePerformanceMode()
      return <output>{`${mode.preference} ${mode.resolved} ${mode.shouldAutoReduceForPlatform}`}</output>
    }
    render(<Probe />)
    expect(screen.getByRole('status').textContent).toBe('auto full false')
    await screen.findByText('auto reduce true', undefined, { timeout: 2000 })
    expect(document.documentElement.getAttribute('data-motion')).toBe('reduce')
    expect(localStorage.getItem(PERFORMANCE_STORAGE_KEY)).toBe('auto')
  })

  it('shares one preference between the application and the toggle', () => {
    function Probe() {
      return <output>{usePerformanceMode().resolved}</output>
    }
    render(
      <>
        <Probe />
        <PerformanceModeToggle />
      </>,
    )
    act(() => media.set(REDUCE, true))
    expect(screen.getByRole('status').textContent).toBe('reduce')
    fireEvent.click(screen.getByRole('radio', { name: 'Off - Show all animations and effects' }))
    expect(screen.getByRole('status').textContent).toBe('full')
    expect([document.documentElement.getAttribute('data-motion'), localStorage.getItem(PERFORMANCE_STORAGE_KEY)]).toEqual([
      'full',
      'off',
    ])
  })

  it('moves focus with the arrows without choosing; Space and Enter choose', () => {
    localStorage.setItem(PERFORMANCE_STORAGE_KEY, 'off')
    render(<PerformanceModeToggle />)
    const group = screen.getByRole('radiogroup', { name: 'Performance Mode' })
    const radios = within(group).getAllByRole('radio')
    expect(radios.map((r) => r.tabIndex)).toEqual([-1, -1, 0])
    fireEvent.keyDown(radios[2]!, { key: 'ArrowRight' })
    expect(document.activeElement).toBe(radios[0])
    expect(radios.map((r) => r.getAttribute('aria-checked'))).toEqual(['false', 'false', 'true'])
    fireEvent.keyDown(radios[0]!, { key: 'ArrowLeft' })
    expect(document.activeElement).toBe(radios[2])
    fireEvent.keyDown(radios[1]!, { key: ' ' })
    expect(radios.map((r) => r.getAttribute('aria-checked'))).toEqual(['false', 'true', 'false'])
    expect(localStorage.getItem(PERFORMANCE_STORAGE_KEY)).toBe('on')
    fireEvent.keyDown(radios[0]!, { key: 'Enter' })
    expect(localStorage.getItem(PERFORMANCE_STORAGE_KEY)).toBe('auto')
  })
})

describe('sound toggle', () => {
  it('starts off when the stored setting is "false" and stores each change', () => {
    localStorage.setItem(STARTUP_SOUND_STORAGE_KEY, 'false')
    render(
      <AudioProvider>
        <Header {...headerProps()} />
      </AudioProvider>,
    )
    const group = screen.getByRole('radiogroup', { name: 'Sound' })
    const [on, off] = within(group).getAllByRole('radio')
    expect([on!.id, on!.getAttribute('aria-checked'), off!.getAttribute('aria-checked')]).toEqual(['sound-toggle', 'false', 'true'])
    expect([on!.tabIndex, off!.tabIndex]).toEqual([-1, 0])
    // Choosing the state already set changes nothing.
    fireEvent.click(off!)
    expect(localStorage.getItem(STARTUP_SOUND_STORAGE_KEY)).toBe('false')
    fireEvent.keyDown(off!, { key: 'ArrowDown' })
    expect(on!.getAttribute('aria-checked')).toBe('true')
    expect(document.activeElement).toBe(on)
    expect(localStorage.getItem(STARTUP_SOUND_STORAGE_KEY)).toBe('true')
    fireEvent.click(off!)
    expect(localStorage.getItem(STARTUP_SOUND_STORAGE_KEY)).toBe('false')
  })
})

describe('preset selector and language', () => {
  it('loads the same preset twice when it is chosen twice', () => {
    const onLoad = vi.fn()
    render(<PresetSelector onLoadBuiltinPreset={onLoad} />)
    const select = screen.getByRole('combobox', { name: 'Open template presets' }) as HTMLSelectElement
    expect(Array.from(select.options).map((o) => [o.value, o.textContent])).toEqual([
      ['', 'Choose preset'],
      ['basic', 'Basic'],
      ['compact', 'Compact'],
      ['spacious', 'Spacious'],
    ])
    fireEvent.change(select, { target: { value: 'compact' } })
    expect(select.value).toBe('')
    fireEvent.change(select, { target: { value: 'compact' } })
    expect(onLoad.mock.calls).toEqual([['compact'], ['compact']])
  })

  it('lists every language with its flag and changes the interface language', async () => {
    render(<LanguageSwitcher />)
    const select = screen.getByLabelText('Language') as HTMLSelectElement
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual([
      '🇬🇧 English',
      '🇸🇪 Svenska',
      '🇪🇸 Español',
      '🇫🇷 Français',
      '🇫🇮 Suomi',
      '🇵🇱 Polski',
      '🇩🇪 Deutsch',
      '🇯🇵 日本語',
      '🇷🇺 Русский',
      '🇸🇦 العربية',
    ])
    expect(select.value).toBe('en')
    await act(async () => {
      fireEvent.change(select, { target: { value: 'de' } })
    })
    expect([i18n.language, select.value]).toEqual(['de', 'de'])
  })
})

function headerProps(overrides: Partial<HeaderProps> = {}): HeaderProps {
  return {
    canUndo: true,
    canRedo: false,
    onUndo: vi.fn(),
    onRedo: vi.fn(),
    onLoadBuiltinPreset: vi.fn(),
    onSaveTemplate: vi.fn(),
    onLoadTemplate: vi.fn(),
    onShowPrintPreview: vi.fn(),
    onExportPDF: vi.fn(),
    isSavingTemplate: false,
    isLoadingTemplate: false,
    isExporting: false,
    exportMessage: { success: false, error: null, onDismissSuccess: vi.fn(), onDismissError: vi.fn() },
    templateMessage: { success: null, error: null, onDismissSuccess: vi.fn(), onDismissError: vi.fn() },
    ...overrides,
  }
}

function renderHeader(overrides: Partial<HeaderProps> = {}) {
  const props = headerProps(overrides)
  const view = render(
    <AudioProvider>
      <Header {...props} />
    </AudioProvider>,
  )
  const actions = () =>
    Array.from(view.container.querySelectorAll('.header-actions > button')).map((b) => ({
      text: b.textContent,
      disabled: (b as HTMLButtonElement).disabled,
      busy: b.getAttribute('aria-busy') === 'true',
      title: b.getAttribute('title'),
    }))
  return { ...view, props, actions }
}

describe('Header', () => {
  it('shows the action row for an idle design outside the shell', () => {
    const { actions, props } = renderHeader()
    expect(actions()).toEqual([
      { text: '↶ Undo', disabled: false, busy: false, title: 'Undo (Ctrl+Z)' },
      { text: '↷ Redo', disabled: true, busy: false, title: 'Redo (Ctrl+Y)' },
      { text: 'Save Template', disabled: false, busy: false, title: 'Save the current design as a preset file' },
      { text: 'Open Template', disabled: false, busy: false, title: 'Load a design from a preset file' },
      { text: 'Preview', disabled: true, busy: false, title: 'Preview is only available in the desktop (Deskhost) app' },
      { text: 'Export PDF', disabled: false, busy: false, title: 'Export the page as a PDF file' },
    ])
    fireEvent.click(screen.getByRole('button', { name: 'Undo the last change' }))
    fireEvent.click(screen.getByRole('button', { name: 'Save template to a file' }))
    fireEvent.click(screen.getByRole('button', { name: 'Export PDF of the page' }))
    expect([props.onUndo, props.onSaveTemplate, props.onExportPDF].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 1, 1])
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('PagemintLetter Template Designer')
  })

  it.each`
    busy                   | save              | open              | exportText       | disabled
    ${'isSavingTemplate'}  | ${'Saving...'}    | ${'Open Template'} | ${'Export PDF'}  | ${[true, true, false]}
    ${'isLoadingTemplate'} | ${'Save Template'} | ${'Loading...'}   | ${'Export PDF'}  | ${[true, true, false]}
    ${'isExporting'}       | ${'Save Template'} | ${'Open Template'} | ${'Exporting...'} | ${[false, false, true]}
  `('while $busy the file and export buttons say so', ({ busy, save, open, exportText, disabled }) => {
    const { actions } = renderHeader({ [busy]: true })
    const [, , saveButton, openButton, , exportButton] = actions()
    expect([saveButton!.text, openButton!.text, exportButton!.text]).toEqual([save, open, exportText])
    expect([saveButton!.disabled, openButton!.disabled, exportButton!.disabled]).toEqual(disabled)
    expect([saveButton!.busy, openButton!.busy, exportButton!.busy]).toEqual([
      busy === 'isSavingTemplate',
      busy === 'isLoadingTemplate',
      busy === 'isExporting',
    ])
  })

  it('puts redo before undo and mirrors their icons in a right-to-left language', async () => {
    await i18n.changeLanguage('ar')
    const { container } = renderHeader()
    const [first, second] = Array.from(container.querySelectorAll('.header-actions > button'))
    expect([first!.getAttribute('title'), second!.getAttribute('title')]).toEqual([
      i18n.t('header.redoTooltip'),
      i18n.t('header.undoTooltip'),
    ])
    expect(first!.querySelector('[aria-hidden="true"]')!.className).toContain('rtl-icon-flip')
  })

  it('enables the preview once the shell appears and marks it busy until the channel is usable', () => {
    vi.useFakeTimers()
    const { actions } = renderHeader()
    expect(actions()[4]).toMatchObject({ disabled: true, busy: false })
    ;(window as unknown as Record<string, unknown>).__DESKHOST__ = {}
    act(() => vi.advanceTimersByTime(250))
    expect(actions()[4]).toMatchObject({ disabled: false, busy: true, title: 'Preview and print the page' })
    ;(window as unknown as Record<string, unknown>).__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
    act(() => vi.advanceTimersByTime(250))
    expect(actions()[4]).toMatchObject({ disabled: false, busy: false })
  })

  it('stops looking for the shell after 15 seconds', () => {
    vi.useFakeTimers()
    const { actions } = renderHeader()
    act(() => vi.advanceTimersByTime(SHELL_POLL_LIMIT_MS + 250))
    ;(window as unknown as Record<string, unknown>).__DESKHOST__ = {}
    act(() => vi.advanceTimersByTime(1000))
    expect(actions()[4]).toMatchObject({ disabled: true })
  })
})

describe('donation', () => {
  it.each`
    id              | url
    ${'pagemint'}   | ${'https://donate.example.org/pagemint'}
    ${'  team a '}  | ${'https://donate.example.org/team%20a'}
    ${'   '}        | ${''}
    ${''}           | ${''}
    ${null}         | ${''}
  `('the donation page of account $id is "$url"', ({ id, url }) => {
    expect(getDonationUrl(id, 'https://donate.example.org/')).toBe(url)
  })

  it('takes the address of a surrounding link and ignores one that is not http or https', () => {
    document.body.innerHTML =
      '<a href="https://donate.example.org/other"><span id="inner">x</span></a><div id="plain"></div>' +
      '<a href="javascript:alert(1)"><span id="bad">y</span></a>'
    expect(resolveDonationUrl(document.getElementById('inner'), 'https://donate.example.org/a')).toBe(
      'https://donate.example.org/other',
    )
    expect(resolveDonationUrl(document.getElementById('plain'), 'https://donate.example.org/a')).toBe(
      'https://donate.example.org/a',
    )
    expect(resolveDonationUrl(document.getElementById('bad'), 'https://donate.example.org/a')).toBeNull()
    document.body.innerHTML = ''
  })

  function click() {
    const target = document.createElement('div')
    return { target, preventDefault: vi.fn(), stopPropagation: vi.fn() }
  }

  it('does nothing outside the shell', async () => {
    const open = vi.spyOn(shellModuleLoaders, 'shellOpen')
    const windowOpen = vi.spyOn(window, 'open').mockReturnValue(null)
    const event = click()
    await openDonationPage(event, 'https://donate.example.org/a')
    expect([open.mock.calls.length, windowOpen.mock.calls.length, event.preventDefault.mock.calls.length]).toEqual([0, 0, 0])
  })

  it('opens the page through the shell, and in a new window with a warning when the shell refuses', async () => {
    enterShell()
    const shellOpen = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error('forbidden path: x'))
    vi.spyOn(shellModuleLoaders, 'shellOpen').mockResolvedValue({ open: shellOpen } as never)
    const windowOpen = vi.spyOn(window, 'open').mockReturnValue(null)
    const warn = vi.spyOn(logger, 'logWarning').mockImplementation(() => undefined)
    const event = click()
    await openDonationPage(event, 'https://donate.example.org/a')
    expect(shellOpen).toHaveBeenCalledWith('https://donate.example.org/a')
    expect([event.preventDefault.mock.calls.length, event.stopPropagation.mock.calls.length]).toEqual([1, 1])
    expect(windowOpen).not.toHaveBeenCalled()
    await openDonationPage(click(), 'https://donate.example.org/a')
    expect(warn).toHaveBeenCalledWith('Shell open failed, using fallback window.open', {
      url: 'https://donate.example.org/a',
      error: 'forbidden path: x',
    })
    expect(windowOpen).toHaveBeenCalledWith('https://donate.example.org/a', '_blank', 'noopener,noreferrer')
  })
})
