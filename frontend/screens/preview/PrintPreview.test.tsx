import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { UITemplatePayload } from '../../foundation/model'
import { installShell, type TestShell } from './testShell'

const generatePDF = vi.hoisted(() => vi.fn())
vi.mock('../../foundation/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../foundation/bridge')>()),
  generatePDF,
}))

// The page drawing is the renderer's business (PdfPageView.test.tsx); here it only reports.
const drawn = vi.hoisted(() => ({ current: null as null | { url: string; onRendered: (url: string) => void; onRenderError: (url: string, m: string) => void } }))
vi.mock('./PdfPageView', () => ({
  PdfPageView: (props: { pdfUrl: string; isReady: boolean; title: string; onRendered: (url: string) => void; onRenderError: (url: string, m: string) => void }) => {
    drawn.current = { url: props.pdfUrl, onRendered: props.onRendered, onRenderError: props.onRenderError }
    return <div className={`pdf-preview-frame${props.isReady ? ' pdf-preview-frame--ready' : ''}`} data-pdf-url={props.pdfUrl} title={props.title} />
  },
}))
vi.mock('./pdfRenderer', () => ({ loadPdfRenderer: () => Promise.resolve({}) }))

const { PrintPreview } = await import('./PrintPreview')

interface Pending {
  resolve: (bytes: Uint8Array) => void
  reject: (reason: unknown) => void
  design: UITemplatePayload
}

let pending: Pending[] = []
let shell: TestShell
let urls: string[]
let revoked: string[]

function design(lineSpacing: number): UITemplatePayload {
  return { lineSpacing, qrCodeElements: [], textElements: [], imageElements: [] } as unknown as UITemplatePayload
}

function Harness({ template, isOpen, onClose = () => {} }: { template: UITemplatePayload; isOpen: boolean; onClose?: () => void }) {
  return <PrintPreview template={template} isOpen={isOpen} onClose={onClose} />
}

/** Lets `ms` pass in small steps, so that effects scheduled by a fired timer start their own. */
async function settle(ms = 200) {
  for (let left = ms; left > 0; left -= 50) await act(() => vi.advanceTimersByTimeAsync(Math.min(50, left)))
}

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})

beforeEach(() => {
  vi.useFakeTimers()
  pending = []
  urls = []
  revoked = []
  generatePDF.mockReset()
  generatePDF.mockImplementation(
    (d: UITemplatePayload) =>
      new Promise<Uint8Array>((resolve, reject) => {
        pending.push({ resolve, reject, design: d })
      }),
  )
  let n = 0
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:pdf-${++n}`
    urls.push(url)
    return url
  })
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url))
  shell = installShell()
})

afterEach(() => {
  cleanup()
  shell.uninstall()
  vi.useRealTimers()
})

const frame = () => document.querySelector<HTMLElement>('.pdf-preview-frame')
const shownUrl = () => frame()?.getAttribute('data-pdf-url')
/** The renderer reports that the shown URL's page has been drawn. */
const pageDrawn = () => act(() => drawn.current!.onRendered(drawn.current!.url))

async function answer(index: number) {
  await act(async () => {
    pending[index]!.resolve(new Uint8Array([37, 80, 68, 70]))
  })
}

describe('PrintPreview', () => {
  it('generates once on opening and follows the design 400 ms after its last change', async () => {
    const view = render(<Harness template={design(8)} isOpen />)
    await settle()
    expect(generatePDF).toHaveBeenCalledTimes(1)
    expect(generatePDF.mock.calls[0]![1]).toBeUndefined()
    await answer(0)
    expect(shownUrl()).toBe('blob:pdf-1')
    expect(frame()!.getAttribute('title')).toBe('PDF Preview')
    expect(screen.getByRole('button', { name: 'Print PDF' })).toHaveProperty('disabled', true)
    pageDrawn()
    expect(screen.getByRole('button', { name: 'Print PDF' })).toHaveProperty('disabled', false)

    // Same JSON in a new object: nothing to do.
    view.rerender(<Harness template={design(8)} isOpen />)
    await settle(1000)
    expect(generatePDF).toHaveBeenCalledTimes(1)

    // Typing: only the last value, 400 ms after it.
    view.rerender(<Harness template={design(9)} isOpen />)
    await settle(300)
    view.rerender(<Harness template={design(10)} isOpen />)
    await settle(399)
    expect(generatePDF).toHaveBeenCalledTimes(1)
    await settle(200)
    expect(generatePDF).toHaveBeenCalledTimes(2)
    expect(pending[1]!.design).toEqual(design(10))
    // The old page stays, transparent, while the new PDF is made; a redraw of it changes nothing.
    expect(frame()!.className).toBe('pdf-preview-frame')
    pageDrawn()
    expect(frame()!.className).toBe('pdf-preview-frame')
    expect(screen.getByText('Generating preview...')).toBeTruthy()
    await answer(1)
    expect(shownUrl()).toBe('blob:pdf-2')
    expect(revoked).toEqual(['blob:pdf-1'])
    // Printable only once the new page is drawn.
    expect(screen.getByRole('button', { name: 'Print PDF' })).toHaveProperty('disabled', true)
    pageDrawn()
    expect(frame()!.className).toBe('pdf-preview-frame pdf-preview-frame--ready')
  })

  it('follows a design with photos without writing their bytes out as text', async () => {
    // Bytes that refuse to be turned into text: a design key made of JSON would throw here.
    const photo = (fill: number) => {
      const bytes = new Uint8Array(4096).fill(fill)
      Object.defineProperty(bytes, 'toJSON', {
        value: () => {
          throw new Error('photo bytes written as text')
        },
      })
      return bytes
    }
    const first = photo(1)
    const withPhoto = (bytes: Uint8Array, lineSpacing = 8) =>
      ({ ...design(lineSpacing), imageElements: [{ image_data: bytes, width: 40, height: null, position: { x: 1, y: 2 } }] }) as unknown as UITemplatePayload
    const view = render(<Harness template={withPhoto(first)} isOpen />)
    await settle()
    await answer(0)
    pageDrawn()
    // A new design object around the same photo, and one with an equal copy of it: unchanged.
    view.rerender(<Harness template={withPhoto(first)} isOpen />)
    await settle(1000)
    view.rerender(<Harness template={withPhoto(photo(1))} isOpen />)
    await settle(1000)
    expect(generatePDF).toHaveBeenCalledTimes(1)
    // Another photo, or another setting beside it, is a change.
    view.rerender(<Harness template={withPhoto(photo(2))} isOpen />)
    await settle(1000)
    expect(generatePDF).toHaveBeenCalledTimes(2)
    await answer(1)
    view.rerender(<Harness template={withPhoto(first, 9)} isOpen />)
    await settle(1000)
    expect(generatePDF).toHaveBeenCalledTimes(3)
  })

  it('drops a result that arrives after closing and waits for the new one at the next opening', async () => {
    const view = render(<Harness template={design(8)} isOpen />)
    await settle()
    view.rerender(<Harness template={design(8)} isOpen={false} />)
    await answer(0)
    expect(URL.createObjectURL).not.toHaveBeenCalled()

    view.rerender(<Harness template={design(8)} isOpen />)
    await settle()
    expect(generatePDF).toHaveBeenCalledTimes(2)
    expect(frame()).toBeNull()
    expect(screen.getByText('Generating preview...')).toBeTruthy()
    await answer(1)
    expect(shownUrl()).toBe('blob:pdf-1')
  })

  it('shows why a page could not be drawn; a late report about an older PDF is ignored', async () => {
    render(<Harness template={design(8)} isOpen />)
    await settle()
    await answer(0)
    const first = drawn.current!
    act(() => first.onRenderError('blob:pdf-0', 'stale'))
    expect(screen.queryByRole('alert')).toBeNull()
    act(() => first.onRenderError(first.url, 'Invalid PDF structure.'))
    expect(screen.getByRole('alert').textContent).toBe('Unable to show the PDF: Invalid PDF structure.')
    expect(frame()).toBeNull()
    expect(screen.getByRole('button', { name: 'Print PDF' })).toHaveProperty('disabled', true)
    // Refresh tries again with a new PDF.
    fireEvent.click(screen.getByRole('button', { name: 'Refresh PDF preview' }))
    await settle()
    expect(screen.queryByRole('alert')).toBeNull()
  })

  it('keeps focus in the dialog while the focused Refresh is disabled and gives it back after', async () => {
    render(<Harness template={design(8)} isOpen />)
    await settle()
    await answer(0)
    pageDrawn()
    const refresh = screen.getByRole('button', { name: 'Refresh PDF preview' })
    refresh.focus()
    fireEvent.click(refresh)
    await settle()
    expect(refresh).toHaveProperty('disabled', true)
    expect(document.activeElement).toBe(screen.getByRole('dialog'))
    await answer(1)
    expect(document.activeElement).toBe(refresh)
  })

  it('releases the shown PDF on closing, and a newer one when the component goes', async () => {
    const view = render(<Harness template={design(8)} isOpen />)
    await settle()
    await answer(0)
    view.rerender(<Harness template={design(8)} isOpen={false} />)
    expect(revoked).toEqual(['blob:pdf-1'])
    view.rerender(<Harness template={design(8)} isOpen />)
    await settle()
    await answer(1)
    view.unmount()
    expect(revoked).toEqual(['blob:pdf-1', 'blob:pdf-2'])
  })

  it('does not pick up a change made while the first preview is made; Refresh does', async () => {
    const view = render(<Harness template={design(8)} isOpen />)
    await settle()
    view.rerender(<Harness template={design(12)} isOpen />)
    await settle(600)
    await answer(0)
    await settle(1000)
    expect(generatePDF).toHaveBeenCalledTimes(1)
    fireEvent.click(screen.getByRole('button', { name: 'Refresh PDF preview' }))
    await settle()
    expect(generatePDF).toHaveBeenCalledTimes(2)
    expect(pending[1]!.design).toEqual(design(12))
  })

  it.each([
    {
      name: 'a native refusal in plain text',
      failure: 'Invalid template data: bad',
      shown: /^Failed to generate preview \(took \d+\.\d\dms\)Invalid template data: bad$/,
    },
    {
      name: 'an error with a cause',
      failure: new Error('Deskhost IPC error during PDF generation: x', { cause: new Error('gone') }),
      shown: /^Deskhost IPC error during PDF generation: x \(cause: gone\) \(took \d+\.\d\dms\)$/,
    },
    { name: 'a bare error', failure: new Error('Deskhost IPC became unavailable before PDF generation'), shown: /^Deskhost IPC became unavailable before PDF generation \(took \d+\.\d\dms\)$/ },
  ])('shows $name with its duration', async ({ failure, shown }) => {
    render(<Harness template={design(8)} isOpen />)
    await settle()
    await act(async () => pending[0]!.reject(failure))
    const alert = screen.getByRole('alert')
    expect(alert.textContent).toMatch(shown)
    expect(frame()).toBeNull()
  })

  it('gives up after 30 s, withdraws the queued request and drops its late answer', async () => {
    render(<Harness template={design(8)} isOpen />)
    await settle()
    const signal = (generatePDF.mock.calls[0]![2] as { signal: AbortSignal }).signal
    await settle(29_000)
    expect(screen.queryByRole('alert')).toBeNull()
    await settle(1_000)
    expect(screen.getByRole('alert').textContent).toMatch(/^PDF generation timed out after 30 seconds \(took 30\d{3}\.\d\dms\)$/)
    expect(signal.aborted).toBe(true)
    await answer(0)
    expect(URL.createObjectURL).not.toHaveBeenCalled()
    expect(screen.getByRole('alert')).toBeTruthy()
  })

  it('outside the shell shows the unavailable text and asks for nothing', async () => {
    shell.uninstall()
    render(<Harness template={design(8)} isOpen />)
    await settle()
    expect(generatePDF).not.toHaveBeenCalled()
    expect(screen.getByRole('alert').textContent).toBe(
      'Deskhost API is not available. This feature requires running the application in a Deskhost environment.',
    )
  })

  it.each([
    { name: 'Escape', act: () => fireEvent.keyDown(document, { key: 'Escape' }), closes: true },
    { name: 'a click on the backdrop', act: () => fireEvent.click(document.querySelector('.print-preview-overlay')!), closes: true },
    { name: 'a touch on the backdrop', act: () => fireEvent.touchStart(document.querySelector('.print-preview-overlay')!), closes: true },
    { name: 'the Close button', act: () => fireEvent.click(screen.getByRole('button', { name: 'Close print preview' })), closes: true },
    { name: 'a click inside the dialog', act: () => fireEvent.click(screen.getByRole('dialog')), closes: false },
  ])('$name closes: $closes', async ({ act: press, closes }) => {
    const onClose = vi.fn()
    render(<Harness template={design(8)} isOpen onClose={onClose} />)
    await settle()
    press()
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0)
  })

  it('moves focus into the dialog and gives it back on closing', async () => {
    const opener = document.createElement('button')
    opener.textContent = 'Preview'
    document.body.append(opener)
    opener.focus()
    const view = render(<Harness template={design(8)} isOpen />)
    await settle()
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close print preview' }))
    view.rerender(<Harness template={design(8)} isOpen={false} />)
    expect(document.activeElement).toBe(opener)
    opener.remove()
  })
})
