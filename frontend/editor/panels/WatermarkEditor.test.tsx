import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { Watermark } from '../../foundation/model'
import { WatermarkEditor } from './WatermarkEditor'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(async () => {
  cleanup()
  vi.useRealTimers()
  await i18n.changeLanguage('en')
})

const DEFAULTS: Watermark = { text: 'DRAFT', font_size: 48, color: [128, 128, 128], opacity: 0.3, angle: 45 }

/** The editor under an owner that keeps what it reports, as the application does. */
function Owner({ start, reports }: { start: Watermark | null; reports: (Watermark | null)[] }) {
  const [watermark, setWatermark] = useState(start)
  return (
    <>
      <WatermarkEditor
        watermark={watermark}
        onChange={(next) => {
          reports.push(next)
          setWatermark(next)
        }}
      />
      <button type="button" onClick={() => setWatermark({ ...DEFAULTS, text: 'Loaded', font_size: 200 })}>
        load
      </button>
      <button type="button" onClick={() => setWatermark(null)}>
        clear
      </button>
    </>
  )
}

function setup(start: Watermark | null = null) {
  const reports: (Watermark | null)[] = []
  render(<Owner start={start} reports={reports} />)
  return reports
}

const toggle = () => document.getElementById('watermark-enabled') as HTMLInputElement
const messages = () =>
  [...document.querySelectorAll('.watermark-editor .error-message, .watermark-editor .info-message')].map(
    (node) => `${node.getAttribute('role')}: ${node.textContent}`,
  )

describe('WatermarkEditor', () => {
  it('reports nothing when first shown, the defaults when ticked and null when cleared', () => {
    const reports = setup()
    expect(reports).toEqual([])
    fireEvent.click(toggle())
    fireEvent.change(screen.getByLabelText('Watermark Text'), { target: { value: ' Copy ' } })
    fireEvent.click(toggle())
    fireEvent.click(toggle())
    expect(reports).toEqual([DEFAULTS, { ...DEFAULTS, text: ' Copy ' }, null, { ...DEFAULTS, text: ' Copy ' }])
  })

  it.each([
    { name: 'too big a size', field: 'font', typed: '150', label: 'Font Size: 120pt', shown: ['status: Value clamped to 120pt'] },
    { name: 'too small a size', field: 'font', typed: '11', label: 'Font Size: 12pt', shown: ['status: Value clamped to 12pt'] },
    { name: 'an emptied size', field: 'font', typed: '', label: 'Font Size: 12pt', shown: ['status: Value clamped to 12pt'] },
    { name: 'a size in range', field: 'font', typed: '60', label: 'Font Size: 60pt', shown: [] },
    { name: 'too high an opacity', field: 'opacity', typed: '1.5', label: 'Opacity: 100%', shown: ['status: Value clamped to 1.00'] },
    { name: 'a negative opacity', field: 'opacity', typed: '-0.2', label: 'Opacity: 0%', shown: ['status: Value clamped to 0.00'] },
    { name: 'an opacity in range', field: 'opacity', typed: '0.55', label: 'Opacity: 55%', shown: [] },
  ])('judges $name', ({ field, typed, label, shown }) => {
    vi.useFakeTimers()
    setup(DEFAULTS)
    const input = document.getElementById(field === 'font' ? 'watermark-font-size' : 'watermark-opacity')!
    fireEvent.change(input, { target: { value: typed } })
    expect(screen.getByText(label)).toBeTruthy()
    expect(messages()).toEqual(shown)
    act(() => vi.advanceTimersByTime(2999))
    expect(messages()).toEqual(shown)
    act(() => vi.advanceTimersByTime(1))
    expect(messages()).toEqual([])
  })

  it.each`
    field                    | pasted   | error
    ${'watermark-font-size'} | ${'abc'} | ${'alert: Font size must be a number'}
    ${'watermark-opacity'}   | ${'1e'}  | ${'alert: Opacity must be a number'}
  `('refuses pasted "$pasted" in $field and keeps the value', ({ field, pasted, error }) => {
    vi.useFakeTimers()
    const reports = setup(DEFAULTS)
    const input = document.getElementById(field)!
    fireEvent.paste(input, { clipboardData: { getData: () => pasted } })
    expect(messages()).toEqual([error])
    expect(reports).toEqual([])
    fireEvent.blur(input)
    act(() => vi.advanceTimersByTime(3000))
    expect(messages()).toEqual([])
  })

  it('keeps 24 after a fast "2", "4" in the size field, with one report per key and none afterwards', () => {
    vi.useFakeTimers()
    const reports = setup(DEFAULTS)
    const size = document.getElementById('watermark-font-size') as HTMLInputElement
    // Both keys land before any render, as a quick typist's do.
    act(() => {
      fireEvent.change(size, { target: { value: '2' } })
      fireEvent.change(size, { target: { value: '24' } })
    })
    act(() => vi.advanceTimersByTime(5000))
    expect(size.value).toBe('24')
    expect(screen.getByText(/24pt/)).toBeTruthy()
    expect(reports.map((r) => r?.font_size)).toEqual([12, 24])
    expect(toggle().checked).toBe(true)
  })

  it('takes a loaded watermark as it is and keeps the working fields when it turns null', () => {
    const reports = setup(DEFAULTS)
    fireEvent.click(screen.getByText('load'))
    expect(screen.getByText('Font Size: 200pt')).toBeTruthy()
    expect((screen.getByLabelText('Watermark Text') as HTMLInputElement).value).toBe('Loaded')
    fireEvent.click(screen.getByText('clear'))
    expect((toggle() as HTMLInputElement).checked).toBe(false)
    fireEvent.click(toggle())
    expect(reports).toEqual([{ ...DEFAULTS, text: 'Loaded', font_size: 200 }])
  })

  it('names the characters no font prints, and only while there are some', () => {
    setup(DEFAULTS)
    const field = screen.getByLabelText('Watermark Text')
    fireEvent.change(field, { target: { value: 'ЧЕРНОВИК 下書き مسودة' } })
    expect(document.querySelector('.unprintable-note')).toBeNull()
    fireEvent.change(field, { target: { value: 'DRAFT 🎉🦄🎉' } })
    expect(screen.getByRole('status').textContent).toBe('These characters cannot be printed and are left out of the PDF: 🎉 🦄')
  })

  it('keeps a filled text when the language changes', async () => {
    setup(null)
    await act(() => i18n.changeLanguage('de'))
    fireEvent.click(toggle())
    expect((screen.getByLabelText(i18n.t('watermarkEditor.watermarkTextLabel')) as HTMLInputElement).value).toBe('DRAFT')
  })

  it('takes an angle from 0 to 360', () => {
    const reports = setup(DEFAULTS)
    fireEvent.change(document.getElementById('watermark-angle')!, { target: { value: '360' } })
    expect(screen.getByText('Angle: 360°')).toBeTruthy()
    expect(reports).toEqual([{ ...DEFAULTS, angle: 360 }])
  })
})
