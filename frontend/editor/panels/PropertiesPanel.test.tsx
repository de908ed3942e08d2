import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { Position, StoredQRElement } from '../../foundation/model'
import type { ElementContextValue } from '../context'
import { PositionInput } from './PositionInput'
import { PropertiesPanel } from './PropertiesPanel'
import { BOUNDS, WithContext, contextValue, imageElement, textElement } from './testContext'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(cleanup)

const texts = [textElement({ id: 't1', text: 'One' }), textElement({ id: 't2', text: 'Two' })]
const images = [imageElement({ id: 'i1' })]
const qrs: StoredQRElement[] = [
  {
    type: 'qr',
    id: 'q1',
    options: {
      data: 'https://example.com',
      size: 200,
      foreground_color: [0, 0, 0],
      background_color: [255, 255, 255],
      error_correction: 'M',
      shape: 'square',
    },
    position: { x: 0, y: 0 },
  },
]

function Panel({ value }: { value: ElementContextValue }) {
  return (
    <WithContext value={value}>
      <PropertiesPanel positionBounds={BOUNDS} width={260} onWidthChange={() => {}} />
    </WithContext>
  )
}

describe('PropertiesPanel', () => {
  it.each([
    { name: 'nothing', selection: {}, announced: 'No element selected', editor: null },
    { name: 'the second text', selection: { selectedElement: 'text', selectedTextIndex: 1 }, announced: 'Text element 2 properties panel', editor: 'Text Content' },
    { name: 'the first image', selection: { selectedElement: 'image', selectedImageIndex: 0 }, announced: 'Image element 1 properties panel', editor: 'Width (mm)' },
    { name: 'a QR code', selection: { selectedElement: 'qr', selectedQRIndex: 0 }, announced: 'QR code 1 properties panel', editor: null },
    { name: 'a kind without an index', selection: { selectedElement: 'text', selectedTextIndex: null }, announced: 'No element selected', editor: null },
  ] as const)('with $name selected', ({ selection, announced, editor }) => {
    render(
      <Panel value={contextValue({ textElements: texts, imageElements: images, qrCodeElements: qrs, ...selection })} />,
    )
    expect(screen.getByRole('status').textContent).toBe(announced)
    const hint = screen.queryByText('Select an element to edit properties')
    expect(hint !== null).toBe(announced === 'No element selected')
    if (editor) expect(screen.getByLabelText(editor)).toBeTruthy()
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Properties')
    expect((screen.getByTestId('right-sidebar') as HTMLElement).style.width).toBe('260px')
  })

  it('hands the text editor the selected element and its changes to the application', () => {
    const handleTextElementChange = vi.fn()
    render(
      <Panel
        value={contextValue({ textElements: texts, selectedElement: 'text', selectedTextIndex: 1, handleTextElementChange })}
      />,
    )
    const area = screen.getByLabelText('Text Content') as HTMLTextAreaElement
    expect(area.value).toBe('Two')
    fireEvent.change(area, { target: { value: 'Two!' } })
    expect(handleTextElementChange).toHaveBeenCalledWith({ ...texts[1], text: 'Two!' })
  })

  it('after a selection change moves the focus to the new editor', async () => {
    const base = contextValue({ textElements: texts })
    const view = render(<Panel value={base} />)
    view.rerender(<Panel value={{ ...base, selectedElement: 'text', selectedTextIndex: 0 }} />)
    await act(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    expect(document.activeElement).toBe(screen.getByLabelText('Text Content'))
  })
})

function Harness({ start, onChange }: { start: Position; onChange: (p: Position) => void }) {
  const [position, setPosition] = useState(start)
  return (
    <PositionInput
      position={position}
      maxX={170}
      onChange={(next) => {
        onChange(next)
        setPosition(next)
      }}
    />
  )
}

describe('PositionInput', () => {
  it.each([
    { name: 'a value past the bound is clamped on leaving', field: 'x', act: 'type', text: '300', committed: { x: 170, y: 20 }, shown: '170' },
    { name: 'Enter on an emptied field restores it', field: 'x', act: 'enter', text: '', committed: null, shown: '10' },
    { name: 'a pasted number commits at once', field: 'y', act: 'paste', text: ' 12.5 ', committed: { x: 10, y: 12.5 }, shown: '12.5' },
    { name: 'pasted letters change nothing', field: 'y', act: 'paste', text: 'abc', committed: null, shown: '20' },
  ])('$name', ({ field, act: action, text, committed, shown }) => {
    const onChange = vi.fn()
    render(<Harness start={{ x: 10, y: 20 }} onChange={onChange} />)
    const input = screen.getByTestId(`position-${field}`) as HTMLInputElement
    if (action === 'paste') {
      fireEvent.paste(input, { clipboardData: { getData: () => text } })
    } else {
      fireEvent.change(input, { target: { value: text } })
      expect(onChange).not.toHaveBeenCalled()
      if (action === 'enter') {
        input.focus()
        fireEvent.keyDown(input, { key: 'Enter' })
      }
      fireEvent.blur(input)
    }
    expect(onChange.mock.calls.at(-1)?.[0] ?? null).toEqual(committed)
    expect(input.value).toBe(shown)
  })
})
