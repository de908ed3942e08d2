import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { StoredTextElement } from '../../foundation/model'
import { TextEditor } from './TextEditor'
import { BOUNDS, WithContext, contextValue, textElement } from './testContext'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(() => {
  cleanup()
  vi.useRealTimers()
})

function setup(element: StoredTextElement = textElement(), texts: StoredTextElement[] = [element]) {
  const onChange = vi.fn<(element: StoredTextElement) => void>()
  const selectText = vi.fn<(index: number) => void>()
  const value = contextValue({ textElements: texts, selectedElement: 'text', selectedTextIndex: 0, selectText })
  const view = render(
    <WithContext value={value}>
      <TextEditor element={element} onChange={onChange} positionBounds={BOUNDS} />
    </WithContext>,
  )
  const last = () => onChange.mock.calls.at(-1)?.[0]
  return { ...view, onChange, selectText, last }
}

const alerts = () => screen.queryAllByRole('alert').map((node) => node.textContent)

describe('TextEditor text', () => {
  it.each([
    {
      name: 'a text over the limit is cut',
      typed: 'x'.repeat(10001),
      stored: 'x'.repeat(10000),
      message: 'Text exceeds maximum length of 10000 characters. Truncated.',
    },
    {
      name: 'repeated bells are removed',
      typed: 'a\u0007b\u0007c',
      stored: 'abc',
      message: '2 control character(s) removed (BEL (Bell)) for PDF compatibility.',
    },
    {
      name: 'four distinct characters',
      typed: '\u0000\u0001\u0002\u0003z',
      stored: 'z',
      message: '4 control character(s) removed (NULL, SOH (Start of Heading), and 2 more) for PDF compatibility.',
    },
    {
      name: 'one character',
      typed: 'a\u001bb',
      stored: 'ab',
      message: 'Control character removed (ESC (Escape)) for PDF compatibility.',
    },
    { name: 'tabs and line breaks stay', typed: 'a\tb\nc', stored: 'a\tb\nc', message: null },
  ])('$name', ({ typed, stored, message }) => {
    const { last } = setup()
    const area = screen.getByLabelText('Text Content')
    fireEvent.change(area, { target: { value: typed } })
    expect(last()).toEqual({ ...textElement(), text: stored })
    expect(alerts()).toEqual(message ? [message] : [])
    expect(area.getAttribute('aria-invalid')).toBe(String(message !== null))
    if (message) expect(screen.getByRole('alert').title).toBe(`${message}. Press Escape to dismiss`)
  })

  it.each`
    length  | counter
    ${9000} | ${'9000/10000 characters'}
    ${9001} | ${'9001/10000 characters (approaching limit)'}
  `('counts $length characters', ({ length, counter }) => {
    setup(textElement({ text: 'y'.repeat(length) }))
    expect(screen.getByText(/\/10000 characters/).textContent).toBe(counter)
  })

  it('leaves a message after five seconds, but not while the pointer rests on it', () => {
    vi.useFakeTimers()
    setup()
    fireEvent.change(screen.getByLabelText('Text Content'), { target: { value: 'a\u0007' } })
    act(() => vi.advanceTimersByTime(2000))
    fireEvent.mouseEnter(screen.getByRole('alert'))
    act(() => vi.advanceTimersByTime(4000))
    expect(alerts()).toHaveLength(1)
    fireEvent.mouseLeave(screen.getByRole('alert'))
    act(() => vi.advanceTimersByTime(0))
    expect(alerts()).toEqual([])
  })
})

describe('TextEditor font size', () => {
  it.each([
    { name: 'letters are refused and the size restored', typed: 'abc', whileTyping: 'Font size must be a number', field: '24', stored: undefined, after: [] },
    { name: 'too big is clamped', typed: '100', whileTyping: null, field: '72', stored: 72, after: ['Font size clamped to 72 (valid range: 8-72)'] },
    { name: 'too small is clamped', typed: '2', whileTyping: null, field: '8', stored: 8, after: ['Font size clamped to 8 (valid range: 8-72)'] },
    { name: 'empty restores the size', typed: '', whileTyping: null, field: '24', stored: undefined, after: [] },
    { name: 'in range is stored', typed: '30', whileTyping: null, field: '30', stored: 30, after: [] },
  ])('$name', ({ typed, whileTyping, field, stored, after }) => {
    const { onChange, last } = setup()
    const input = screen.getByLabelText('Font Size (24pt)') as HTMLInputElement
    fireEvent.change(input, { target: { value: typed } })
    expect(alerts()).toEqual(whileTyping ? [whileTyping] : [])
    expect(onChange).not.toHaveBeenCalled()
    fireEvent.blur(input)
    expect(input.value).toBe(field)
    expect(last()?.font_size).toBe(stored)
    expect(alerts()).toEqual(after)
  })

  it.each`
    pasted      | stored       | message
    ${' 30 '}   | ${30}        | ${null}
    ${'500'}    | ${72}        | ${'Font size clamped to 72 (valid range: 8-72)'}
    ${'abc'}    | ${undefined} | ${'Font size must be a number'}
    ${'   '}    | ${undefined} | ${null}
  `('pasting "$pasted" stores $stored', ({ pasted, stored, message }) => {
    const { last } = setup()
    const input = screen.getByLabelText('Font Size (24pt)')
    fireEvent.paste(input, { clipboardData: { getData: () => pasted } })
    expect(last()?.font_size).toBe(stored)
    expect(alerts()).toEqual(message ? [message] : [])
  })
})

describe('TextEditor list, position and Escape', () => {
  it('labels entries by text, or by number while empty, and selects the chosen one', () => {
    const texts = [
      textElement({ id: 'a', text: 'A'.repeat(60) }),
      textElement({ id: 'b', text: 'Second', font_size: 12 }),
      textElement({ id: 'c', text: '' }),
    ]
    const { selectText } = setup(texts[0], texts)
    const list = screen.getByLabelText('Select a text element to edit') as HTMLSelectElement
    expect([...list.options].map((option) => option.textContent)).toEqual([
      `${'A'.repeat(50)}... (24pt)`,
      'Second (12pt)',
      'Text 3 (24pt)',
    ])
    expect(screen.getByText(/^Editing:/).textContent).toBe(`Editing: ${'A'.repeat(50)}...`)
    fireEvent.change(list, { target: { value: '2' } })
    expect(selectText).toHaveBeenCalledWith(2)
  })

  it('clamps a stored place outside the margin area and says so', () => {
    const { last } = setup(textElement({ position: { x: 10, y: 400 } }))
    const x = screen.getByLabelText('X (mm):')
    fireEvent.change(x, { target: { value: '20' } })
    fireEvent.blur(x)
    expect(last()?.position).toEqual({ x: 20, y: 257 })
    expect(alerts()).toEqual(['Position clamped to valid range (0.0 to 170.0mm X, 0.0 to 257.0mm Y)'])
  })

  it('dismisses one message per Escape: text, then size, then position', () => {
    setup(textElement({ position: { x: 10, y: 400 } }))
    fireEvent.change(screen.getByLabelText('Text Content'), { target: { value: 'a\u0007' } })
    const size = screen.getByLabelText('Font Size (24pt)')
    fireEvent.change(size, { target: { value: '99' } })
    fireEvent.blur(size)
    const x = screen.getByLabelText('X (mm):')
    fireEvent.change(x, { target: { value: '11' } })
    fireEvent.blur(x)
    expect(alerts()).toHaveLength(3)
    const left: string[][] = []
    for (let i = 0; i < 3; i++) {
      fireEvent.keyDown(window, { key: 'Escape' })
      left.push(alerts().map((text) => (text ?? '').split(' ')[0]!))
    }
    expect(left).toEqual([['Font', 'Position'], ['Position'], []])
  })
})
