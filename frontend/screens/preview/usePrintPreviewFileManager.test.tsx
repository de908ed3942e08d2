import { act, renderHook } from '@testing-library/react'
import type { TFunction } from 'i18next'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import { CACHE_DIR, installShell, type TestShell } from './testShell'

const detectOS = vi.hoisted(() => vi.fn(() => 'linux'))
vi.mock('../../foundation/platform', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../foundation/platform')>()),
  detectOS,
}))

const { usePrintPreviewFileManager, LINUX_VIEWER_HINT } = await import('./usePrintPreviewFileManager')

const BYTES = new Uint8Array([37, 80, 68, 70])
let shell: TestShell

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_700_000_000_000)
  shell = installShell()
  detectOS.mockReturnValue('linux')
})

afterEach(() => {
  shell.uninstall()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms))

describe('temporary files', () => {
  it('writes into the cache folder, opens the joined path, and keeps only the newest print', async () => {
    const { result } = renderHook(() => usePrintPreviewFileManager())
    await act(() => result.current.createTempFileAndOpen(BYTES))
    const first = `${CACHE_DIR}/print-preview-1700000000000.pdf`
    expect(shell.commands('plugin:fs|write_file')[0]!.args).toEqual({
      path: 'print-preview-1700000000000.pdf',
      data: new Uint8Array([37, 80, 68, 70]),
      options: { baseDir: 'AppCache' },
    })
    expect(shell.commands('plugin:shell-open|open').map((c) => c.args.path)).toEqual([first])

    await advance(60_000)
    await act(() => result.current.createTempFileAndOpen(BYTES))
    const second = `${CACHE_DIR}/print-preview-1700000060000.pdf`
    // The earlier copy goes at the start of the second print.
    expect([...shell.files]).toEqual([second])

    // One timer: the first print's would have fired here.
    await advance(60_000)
    expect([...shell.files]).toEqual([second])
    await advance(60_000)
    expect([...shell.files]).toEqual([])
    expect(shell.commands('plugin:fs|remove').map((c) => c.args.path)).toEqual([first, second])
  })

  it('removes what is left 120 s after the component goes, not before', async () => {
    const { result, unmount } = renderHook(() => usePrintPreviewFileManager())
    await act(() => result.current.createTempFileAndOpen(BYTES))
    await advance(100_000)
    unmount()
    await advance(119_000)
    expect(shell.files.size).toBe(1)
    await advance(1_000)
    expect(shell.files.size).toBe(0)
  })

  it('refuses outside the shell', async () => {
    shell.uninstall()
    const { result } = renderHook(() => usePrintPreviewFileManager())
    await expect(result.current.createTempFileAndOpen(BYTES)).rejects.toThrow(
      /^Print preview is only available in Deskhost mode$/,
    )
  })
})

describe('printing', () => {
  type Case = {
    name: string
    os: string
    viewerFails: boolean
    pagePrints: boolean
    popup: 'opens' | 'blocked' | 'throws' | 'unused'
    status: string
    error: string | null
  }
  const failed = 'System viewer failed (No application for PDF files)'
  const cases: Case[] = [
    {
      name: 'system viewer opens the file',
      os: 'linux',
      viewerFails: false,
      pagePrints: true,
      popup: 'unused',
      status: 'Opened in system PDF viewer. Use Cmd/Ctrl+P in the viewer to open the OS print dialog.',
      error: null,
    },
    {
      name: 'viewer fails on Linux, the page prints',
      os: 'linux',
      viewerFails: true,
      pagePrints: true,
      popup: 'unused',
      status: `${failed}. ${LINUX_VIEWER_HINT}; sent inline print command (fallback). If no dialog appears, please fix the system viewer method.`,
      error: null,
    },
    {
      name: 'viewer fails on Windows, the page prints',
      os: 'windows',
      viewerFails: true,
      pagePrints: true,
      popup: 'unused',
      status: `${failed}; sent inline print command (fallback). If no dialog appears, please fix the system viewer method.`,
      error: null,
    },
    {
      name: 'nothing prints inline, the popup opens',
      os: 'windows',
      viewerFails: true,
      pagePrints: false,
      popup: 'opens',
      status: 'Opened PDF window and triggered print (popup fallback)',
      error: null,
    },
    {
      name: 'the popup is blocked on Linux',
      os: 'linux',
      viewerFails: true,
      pagePrints: false,
      popup: 'blocked',
      status: 'Popup blocked; no print dialog shown: Popup window could not be opened',
      error: `Unable to open print dialog: No application for PDF files. ${LINUX_VIEWER_HINT}`,
    },
    {
      name: 'the popup itself fails',
      os: 'macos',
      viewerFails: true,
      pagePrints: false,
      popup: 'throws',
      status: 'Print failed; please retry: window.open is broken',
      error: 'Unable to open print dialog: No application for PDF files',
    },
  ]

  it.each(cases)('$name', async ({ os, viewerFails, pagePrints, popup, status, error }) => {
    detectOS.mockReturnValue(os)
    if (viewerFails) shell.failOpen = 'No application for PDF files'
    const pagePrint = vi.spyOn(window, 'print').mockImplementation(() => {
      if (!pagePrints) throw new Error('not supported')
    })
    const popupPrint = vi.fn()
    const popupWindow = document.implementation.createHTMLDocument('')
    const fakePopup = {
      document: popupWindow,
      focus: vi.fn(),
      print: popupPrint,
      setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
      // The written document finishes loading on a later turn, as in a browser.
      addEventListener: (type: string, fn: () => void) => {
        if (type === 'load') setTimeout(fn, 0)
      },
    }
    const openSpy = vi.spyOn(window, 'open').mockImplementation(() => {
      if (popup === 'throws') throw new Error('window.open is broken')
      return popup === 'blocked' ? null : (fakePopup as unknown as Window)
    })

    const statuses: (string | null)[] = []
    const errors: (string | null)[] = []
    const { result } = renderHook(() => usePrintPreviewFileManager())
    await act(() =>
      result.current.handlePrint(
        BYTES,
        (e) => errors.push(e),
        i18n.t.bind(i18n) as TFunction,
        (s) => statuses.push(s),
        'blob:pdf-1',
      ),
    )
    await advance(300)

    expect(statuses[0]).toBe('Opening system PDF viewer…')
    expect(statuses.at(-1)).toBe(status)
    expect(errors.at(-1) ?? null).toBe(error)
    expect(openSpy).toHaveBeenCalledTimes(popup === 'unused' ? 0 : 1)
    if (!viewerFails) expect(pagePrint).not.toHaveBeenCalled()
    if (popup === 'opens') {
      expect(popupWindow.title).toBe('Print PDF')
      const viewer = popupWindow.querySelector('embed')!
      expect([viewer.getAttribute('type'), viewer.getAttribute('src')]).toEqual(['application/pdf', 'blob:pdf-1'])
      expect(popupPrint).toHaveBeenCalledTimes(1)
    }
  })
})
