import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import { initialQROptions } from '../../foundation/model/constants'
import type { QROptions, StoredQRElement, StoredQROptions } from '../../foundation/model/types'
import { ElementContextProvider, type ElementContextValue } from '../context'
import { QRCodeEditor } from './QRCodeEditor'
import { pngWithChunks } from './logoFit.fixture'

const bridge = vi.hoisted(() => ({ generateQRCode: vi.fn(), vectorizeLogo: vi.fn() }))
vi.mock('../../foundation/bridge/qr', () => bridge)
const resize = vi.hoisted(() => ({ resizeImageIfNeeded: vi.fn(async (bytes: Uint8Array) => bytes) }))
vi.mock('./resize', () => resize)

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})

let urls: string[]
let revoked: string[]
beforeEach(() => {
  vi.useFakeTimers()
  urls = []
  revoked = []
  let n = 0
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:test/${++n}`
    urls.push(url)
    return url
  })
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url))
  window.__DESKHOST_INTERNALS__ = { invoke: vi.fn() } as never
  bridge.generateQRCode.mockResolvedValue([0])
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  cleanup()
  vi.useRealTimers()
  vi.restoreAllMocks()
  bridge.generateQRCode.mockReset()
  bridge.vectorizeLogo.mockReset()
  resize.resizeImageIfNeeded.mockReset().mockImplementation(async (bytes: Uint8Array) => bytes)
  delete (window as { __DESKHOST_INTERNALS__?: unknown }).__DESKHOST_INTERNALS__
})

function toStored(o: QROptions): StoredQROptions {
  const s: StoredQROptions = {
    data: o.data,
    size: o.size,
    foreground_color: o.foregroundColor,
    background_color: o.backgroundColor,
    error_correction: o.errorCorrection,
    shape: o.shape,
  }
  if (o.colorMode === 'gradient' && o.gradient) {
    s.foreground_gradient = { start_color: o.gradient.startColor, end_color: o.gradient.endColor, direction: o.gradient.direction }
  }
  if (o.logoData !== undefined) s.logo_data = o.logoData
  if (o.logoSizeRatio !== undefined) s.logo_size_ratio = o.logoSizeRatio
  if (o.transparency !== undefined) s.transparency = o.transparency
  if (o.cornerStyle !== undefined) s.corner_style = o.cornerStyle
  if (o.logoVectorized !== undefined) s.logo_vectorized = o.logoVectorized
  if (o.logoVectorData !== undefined) s.logo_vector_data = o.logoVectorData
  return s
}

const qr = (id: string, data: string, extra: Partial<StoredQROptions> = {}): StoredQRElement => ({
  type: 'qr',
  id,
  options: { ...toStored({ ...initialQROptions, data }), ...extra },
  position: { x: 10, y: 10 },
})

/** The application's side as far as the panel sees it: changes land in the selected element. */
function mount(elements: StoredQRElement[], selected: number | null = 0) {
  const changes: QROptions[] = []
  function Harness() {
    const [list, setList] = useState(elements)
    const [index, setIndex] = useState<number | null>(selected)
    const [qrOptions, setQROptions] = useState<QROptions>(initialQROptions)
    const onChange = (o: QROptions) => {
      changes.push(o)
      setQROptions(o)
      setList((all) => all.map((el, i) => (i === index ? { ...el, options: toStored(o) } : el)))
    }
    const value = { qrCodeElements: list, selectedQRIndex: index, selectQR: setIndex, qrOptions } as unknown as ElementContextValue
    return (
      <ElementContextProvider value={value}>
        <QRCodeEditor element={index === null ? null : (list[index] ?? null)} onChange={onChange} />
      </ElementContextProvider>
    )
  }
  const view = render(<Harness />)
  const last = () => changes[changes.length - 1] as QROptions
  return { ...view, changes, last }
}

const field = () => document.getElementById('qr-data') as HTMLInputElement
const select = (id: string, value: string) => fireEvent.change(document.getElementById(id) as HTMLSelectElement, { target: { value } })
const alerts = () => screen.queryAllByRole('alert').map((a) => a.textContent)
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms))
const expand = () => fireEvent.click(screen.getByRole('button', { name: 'Show the QR code preview' }))

function paste(input: HTMLInputElement, text: string) {
  input.setSelectionRange(input.value.length, input.value.length)
  fireEvent.paste(input, { clipboardData: { getData: () => text } })
}

describe('data field', () => {
  it('cuts a paste at the level capacity with a message for 5 s', async () => {
    const { last } = mount([qr('a', '', { error_correction: 'H' })])
    paste(field(), 'x'.repeat(1300))
    expect(last().data).toHaveLength(1273)
    expect(field().value).toHaveLength(1273)
    const message = 'QR code data exceeds maximum length of 1273 characters. Truncated.'
    expect(alerts()).toContain(message)
    await wait(4900)
    expect(alerts()).toContain(message)
    await wait(100)
    expect(alerts()).not.toContain(message)
  })

  it('clears the message on a change that fits', () => {
    mount([qr('a', '', { error_correction: 'H' })])
    paste(field(), 'x'.repeat(1300))
    fireEvent.change(field(), { target: { value: 'short' } })
    expect(alerts()).toEqual([])
  })

  it('keeps long data when the level drops its capacity and reports it in the preview', async () => {
    const { last } = mount([qr('a', 'x'.repeat(2000), { error_correction: 'L' })])
    select('qr-error-correction', 'H')
    expect(last().data).toHaveLength(2000)
    expect(screen.getByText(/QR code data length:/).textContent).toBe(
      'QR code data length: 2000/1273 characters (approaching limit)',
    )
    expand()
    await wait(300)
    expect(bridge.generateQRCode).not.toHaveBeenCalled()
    expect(alerts()).toContain(
      'QR code data length (2000) exceeds maximum allowed length (1273 characters) for error correction level H',
    )
  })

  it('applies a quick-insert link as a data change', () => {
    const { last } = mount([qr('a', 'old')])
    fireEvent.click(screen.getByRole('button', { name: 'Magazines' }))
    expect(last().data).toBe('https://www.example.org/en/magazines')
    expect(screen.getByRole('button', { name: 'Magazines' }).getAttribute('title')).toBe('The latest magazine issues')
  })

  it('moves the focus to the data field one frame after an element is shown', async () => {
    mount([qr('a', 'one'), qr('b', 'two')])
    await wait(20)
    expect(document.activeElement).toBe(field())
    ;(document.activeElement as HTMLElement).blur()
    select('qr-select', '1')
    expect(field().value).toBe('two')
    await wait(20)
    expect(document.activeElement).toBe(field())
  })
})

describe('selection and empty state', () => {
  it('lists the QR codes when there are two or more', () => {
    mount([qr('a', 'y'.repeat(60)), qr('b', '')])
    const entries = [...(document.getElementById('qr-select') as HTMLSelectElement).options].map((o) => o.textContent)
    expect(entries).toEqual([`${'y'.repeat(50)}...`, 'QR Code 2'])
    expect(screen.getByText(/^Editing:/).textContent).toBe(`Editing: ${'y'.repeat(40)}...`)
    select('qr-select', '1')
    expect(screen.getByText(/^Editing:/).textContent).toBe('Editing: QR Code')
  })

  it('shows only the hint without QR codes', () => {
    const { container } = mount([], null)
    expect(container.textContent).toBe('No QR codes available. Add a QR code element to begin editing.')
  })
})

describe('colours and sliders', () => {
  it.each`
    hex         | transparency
    ${'ffffff'} | ${100}
    ${'fafafa'} | ${0}
  `('a background of #$hex sets transparency $transparency', ({ hex, transparency }) => {
    const { last } = mount([qr('a', 'data', { transparency: 50 })])
    const input = screen.getByLabelText('Background Color hex color value')
    fireEvent.change(input, { target: { value: hex } })
    fireEvent.blur(input)
    expect(last().transparency).toBe(transparency)
    expect(screen.getByText(/^Transparency:/).textContent).toBe(`Transparency: ${transparency}%`)
  })

  it('switches to a gradient from the foreground and back', () => {
    const { last } = mount([qr('a', 'data')])
    fireEvent.click(screen.getByRole('radio', { name: 'Gradient' }))
    expect(last().gradient).toEqual({ startColor: [0, 0, 0], endColor: [0, 0, 0], direction: 'diagonal' })
    fireEvent.click(screen.getAllByRole('button', { name: 'Select Red color' })[0] as HTMLElement)
    expect(last().foregroundColor).toEqual([220, 20, 60])
    fireEvent.click(screen.getByRole('radio', { name: 'Solid' }))
    expect([last().colorMode, last().foregroundColor]).toEqual(['solid', [220, 20, 60]])
    expect(screen.getByRole('radio', { name: 'Solid' }).getAttribute('aria-checked')).toBe('true')
  })

  it('moves between the colour styles with the arrow keys', () => {
    const { last } = mount([qr('a', 'data')])
    const solid = screen.getByRole('radio', { name: 'Solid' })
    expect([solid.tabIndex, screen.getByRole('radio', { name: 'Gradient' }).tabIndex]).toEqual([0, -1])
    fireEvent.keyDown(solid, { key: 'ArrowRight' })
    expect(last().colorMode).toBe('gradient')
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'Gradient' }))
  })

  it.each`
    moved  | stored
    ${'230'} | ${230}
    ${'228'} | ${220}
    ${'312'} | ${320}
  `('shows a handle-resized size of 229 on label and thumb alike; a move to $moved stores $stored', ({ moved, stored }) => {
    const { last } = mount([qr('a', 'data', { size: 229 })])
    const slider = document.getElementById('qr-size') as HTMLInputElement
    expect(slider.value).toBe('229')
    expect(screen.getByText(/^Size:/).textContent).toBe('Size: 229px')
    fireEvent.change(slider, { target: { value: moved } })
    expect(last().size).toBe(stored)
    expect([slider.value, slider.step]).toEqual([String(stored), '10'])
  })

  it('shows a stored "circles" as circle and an absent corner style as square', () => {
    mount([qr('a', 'data', { shape: 'circles', corner_style: null })])
    expect((document.getElementById('qr-shape') as HTMLSelectElement).value).toBe('circle')
    expect((document.getElementById('qr-corner-style') as HTMLSelectElement).value).toBe('square')
  })
})

describe('logo', () => {
  const chooseFile = async (bytes: number[]) => {
    const input = document.getElementById('qr-logo') as HTMLInputElement
    const file = new File([new Uint8Array(bytes)], 'logo.png', { type: 'image/png' })
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } })
      await vi.advanceTimersByTimeAsync(0)
    })
  }

  it('refuses an over-large logo after resizing and drops an earlier one', async () => {
    const { last } = mount([qr('a', 'data', { logo_data: [1, 2, 3] })])
    resize.resizeImageIfNeeded.mockResolvedValueOnce(new Uint8Array(6_000_000))
    await chooseFile([1])
    expect(alerts()).toContain(
      'File size (6.0MB) exceeds maximum allowed size of 5.2MB. Please choose a smaller file.',
    )
    expect(last().logoData).toBeUndefined()
    expect(screen.getByRole('button', { name: 'Upload Logo' })).toBeTruthy()
    await wait(5000)
    expect(alerts()).toEqual([])
  })

  it('keeps the chosen logo when the dialog is cancelled', async () => {
    const { changes } = mount([qr('a', 'data', { logo_data: [7] })])
    const input = document.getElementById('qr-logo') as HTMLInputElement
    await act(async () => {
      fireEvent.change(input, { target: { files: [] } })
    })
    expect(changes).toEqual([])
    expect(screen.getByRole('button', { name: 'Remove Logo' })).toBeTruthy()
  })

  it('keeps the options when the file cannot be read', async () => {
    const { changes } = mount([qr('a', 'data')])
    resize.resizeImageIfNeeded.mockRejectedValueOnce(new Error('Failed to load image for resizing'))
    await chooseFile([1])
    expect(changes).toEqual([])
    expect(alerts()).toContain('Failed to load logo file')
  })

  it('vectorises, reverts to the same raster logo, and shows a failure', async () => {
    const { last } = mount([qr('a', 'data')])
    await chooseFile([137, 80, 78])
    expect(last()).toMatchObject({ data: 'data', logoData: Uint8Array.from([137, 80, 78]), logoSizeRatio: 0.2, logoVectorized: false })

    let finish: (svg: string) => void = () => {}
    bridge.vectorizeLogo.mockReturnValueOnce(new Promise<string>((resolve) => (finish = resolve)))
    fireEvent.click(screen.getByRole('button', { name: 'Vectorize Logo' }))
    const busy = screen.getByRole('button', { name: 'Vectorizing...' }) as HTMLButtonElement
    expect(busy.disabled).toBe(true)
    await act(async () => finish('<svg/>'))
    expect(bridge.vectorizeLogo).toHaveBeenCalledExactlyOnceWith(Uint8Array.from([137, 80, 78]))
    expect(last()).toMatchObject({ logoVectorized: true, logoVectorData: '<svg/>' })
    expect(screen.getByText('Logo Format: Vector')).toBeTruthy()

    fireEvent.click(screen.getByRole('button', { name: 'Revert to Raster' }))
    expect(last()).toMatchObject({ logoVectorized: false, logoData: Uint8Array.from([137, 80, 78]) })
    expect(last().logoVectorData).toBeUndefined()

    bridge.vectorizeLogo.mockRejectedValueOnce(new Error('Tracing failed: image is empty'))
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Vectorize Logo' })))
    expect(alerts()).toContain('Tracing failed: image is empty')
    expect(last().logoData).toEqual(Uint8Array.from([137, 80, 78]))

    fireEvent.click(screen.getByRole('button', { name: 'Remove Logo' }))
    expect(last()).toMatchObject({ data: 'data', logoVectorized: false })
    expect([last().logoData, last().logoSizeRatio, last().logoVectorData]).toEqual([undefined, undefined, undefined])
  })

  it.each`
    level  | max     | slider  | warning
    ${'M'} | ${'30'} | ${'30'} | ${null}
    ${'H'} | ${'40'} | ${'40'} | ${'Warning: Logo sizes above 30% may reduce scanning reliability. Test thoroughly on multiple devices.'}
  `('the logo slider reaches $max % at level $level', ({ level, max, slider, warning }) => {
    mount([qr('a', 'data', { error_correction: level, logo_data: [1] })])
    const input = document.getElementById('qr-logo-size') as HTMLInputElement
    expect(input.max).toBe(max)
    fireEvent.change(input, { target: { value: slider } })
    expect(screen.getByText(/^Logo Size:/).textContent).toBe(`Logo Size: ${slider}%`)
    expect(alerts().filter((a) => a?.startsWith('Warning'))).toEqual(warning ? [warning] : [])
  })
})

describe('logo fit note', () => {
  it('says under the slider the size the preview was drawn at and the level it was raised to', async () => {
    bridge.generateQRCode.mockResolvedValue(
      pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.22;version=6;level=H;limit=repair']]),
    )
    mount([qr('a', 'data', { error_correction: 'M', logo_data: [1], logo_size_ratio: 0.3 })])
    await wait(300)
    const notes = screen.getAllByRole('note').map((n) => n.textContent)
    expect(notes).toContain('Drawn at 22%: a larger logo would hide more of the code than it can repair at this size.')
    expect(notes).toContain('Error correction raised to H so that the code still scans with the logo.')
  })

  it('says when the alignment marks kept the logo smaller', async () => {
    bridge.generateQRCode.mockResolvedValue(
      pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.16;version=9;level=H;limit=patterns']]),
    )
    mount([qr('a', 'data', { error_correction: 'H', logo_data: [1], logo_size_ratio: 0.4 })])
    await wait(300)
    const notes = screen.getAllByRole('note').map((n) => n.textContent)
    expect(notes).toContain(
      'Drawn at 16%: a larger logo would cover the alignment marks that scanners need to read the code.',
    )
    expect(notes.some((n) => n?.startsWith('Error correction raised'))).toBe(false)
  })
})

describe('preview', () => {
  it('renders after 300 ms of quiet even while collapsed, and shows the newest answer', async () => {
    const answers: Array<(png: number[]) => void> = []
    bridge.generateQRCode.mockImplementation(() => new Promise((resolve) => answers.push(resolve)))
    const { unmount } = mount([qr('a', 'first')])
    await wait(299)
    expect(bridge.generateQRCode).not.toHaveBeenCalled()
    await wait(1)
    expect(bridge.generateQRCode).toHaveBeenCalledTimes(1)

    fireEvent.change(field(), { target: { value: 'second' } })
    await wait(300)
    expect(bridge.generateQRCode).toHaveBeenCalledTimes(2)
    expect(bridge.generateQRCode.mock.calls[1]?.[0]).toMatchObject({ data: 'second' })

    await act(async () => answers[1]?.([1]))
    await act(async () => answers[0]?.([0]))
    expect(urls).toEqual(['blob:test/1'])

    expand()
    const image = screen.getByRole('img', { name: 'QR code preview' }) as HTMLImageElement
    expect(image.getAttribute('src')).toBe('blob:test/1')

    fireEvent.change(field(), { target: { value: 'third' } })
    await wait(300)
    await act(async () => answers[2]?.([2]))
    expect(revoked).toEqual(['blob:test/1'])
    unmount()
    expect(revoked).toEqual(['blob:test/1', 'blob:test/2'])
  })

  it('shows a failure in the box and releases the image before it', async () => {
    bridge.generateQRCode.mockResolvedValueOnce([1]).mockRejectedValueOnce(new Error('Failed to render QR code'))
    mount([qr('a', 'data')])
    expand()
    await wait(300)
    fireEvent.change(field(), { target: { value: 'data2' } })
    await wait(300)
    expect(alerts()).toEqual(['Failed to render QR code'])
    expect(revoked).toEqual(['blob:test/1'])
    expect(screen.queryByRole('img', { name: 'QR code preview' })).toBeNull()
  })

  it('says previews need the desktop app outside the shell', async () => {
    delete (window as { __DESKHOST_INTERNALS__?: unknown }).__DESKHOST_INTERNALS__
    mount([qr('a', 'data')])
    expand()
    await wait(300)
    expect(screen.getByRole('status').textContent).toBe(
      'QR previews are only available in the desktop (Deskhost) app. Run Pagemint via Deskhost to generate QR previews.',
    )
    expect(bridge.generateQRCode).not.toHaveBeenCalled()
  })

  it('toggles the box with its labels', () => {
    mount([qr('a', '')])
    expand()
    const toggle = screen.getByRole('button', { name: 'Hide the QR code preview' })
    expect([toggle.textContent, toggle.getAttribute('aria-expanded')]).toEqual(['▼ Collapse', 'true'])
    expect(screen.getByText('Enter text to generate a preview')).toBeTruthy()
  })
})
