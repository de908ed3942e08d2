import { act, cleanup, fireEvent, render } from '@testing-library/react'
import { useState } from 'react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { Position } from '../../foundation/model'
import { PositionInput } from './PositionInput'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(cleanup)

function setup(start: Position) {
  const onChange = vi.fn<(position: Position) => void>()
  let move: (position: Position) => void = () => undefined
  function Owner() {
    const [position, setPosition] = useState(start)
    move = setPosition
    return (
      <PositionInput
        position={position}
        onChange={(next) => {
          onChange(next)
          setPosition(next)
        }}
      />
    )
  }
  render(<Owner />)
  const y = document.getElementById('position-y') as HTMLInputElement
  return { onChange, y, move: (p: Position) => move(p) }
}

describe('PositionInput', () => {
  it('shows a dragged coordinate to one decimal and leaving it unchanged is no edit', () => {
    const { onChange, y } = setup({ x: 10, y: 241.8399936 })
    expect(y.value).toBe('241.8')
    fireEvent.focus(y)
    fireEvent.blur(y)
    expect(onChange).not.toHaveBeenCalled()
    expect(y.value).toBe('241.8')
  })

  it.each`
    typed      | stored
    ${'241.9'} | ${241.9}
    ${'300'}   | ${297}
    ${'12.55'} | ${12.55}
  `('commits a typed $typed as $stored', ({ typed, stored }) => {
    const { onChange, y } = setup({ x: 10, y: 241.8399936 })
    fireEvent.change(y, { target: { value: typed } })
    fireEvent.blur(y)
    expect(onChange).toHaveBeenLastCalledWith({ x: 10, y: stored })
  })

  it('follows a position changed elsewhere, rounded', () => {
    const { y, move } = setup({ x: 10, y: 20 })
    fireEvent.change(y, { target: { value: '33' } })
    act(() => move({ x: 10, y: 57.123 }))
    expect(y.value).toBe('57.1')
  })
})

describe('PositionInput in a comma language', () => {
  afterEach(async () => {
    await i18n.changeLanguage('en')
  })

  it.each`
    code    | typed      | stored   | shown
    ${'de'} | ${'12,5'}  | ${12.5}  | ${'12,5'}
    ${'ru'} | ${'12,5'}  | ${12.5}  | ${'12,5'}
    ${'fr'} | ${'12.5'}  | ${12.5}  | ${'12,5'}
    ${'en'} | ${'12.5'}  | ${12.5}  | ${'12.5'}
    ${'de'} | ${'0,04'}  | ${0.04}  | ${'0'}
  `('$code: "$typed" is stored as $stored and shown as "$shown"', async ({ code, typed, stored, shown }) => {
    await i18n.changeLanguage(code)
    const { onChange, y } = setup({ x: 10, y: 20 })
    expect(y.value).toBe('20')
    fireEvent.change(y, { target: { value: typed } })
    fireEvent.blur(y)
    expect(onChange).toHaveBeenLastCalledWith({ x: 10, y: stored })
    expect(y.value).toBe(shown)
  })

  it('keeps a text it cannot read, marked, until the field is left', async () => {
    await i18n.changeLanguage('de')
    const { onChange, y } = setup({ x: 10, y: 20.5 })
    expect(y.value).toBe('20,5')
    fireEvent.change(y, { target: { value: '12,5,' } })
    expect(y.value).toBe('12,5,')
    expect(y.getAttribute('aria-invalid')).toBe('true')
    expect(document.getElementById(y.getAttribute('aria-describedby')!)?.textContent).toBe(
      i18n.t('validation.valueMustBeNumber'),
    )
    fireEvent.blur(y)
    expect(onChange).not.toHaveBeenCalled()
    expect(y.value).toBe('20,5')
    expect(y.getAttribute('aria-invalid')).toBe('false')
  })

  it('steps by 0.1 with the arrow keys inside the bounds', async () => {
    await i18n.changeLanguage('de')
    const { onChange, y } = setup({ x: 10, y: 296.8 })
    expect(y.getAttribute('role')).toBe('spinbutton')
    fireEvent.keyDown(y, { key: 'ArrowDown' })
    expect(y.value).toBe('296,7')
    for (let i = 0; i < 4; i++) fireEvent.keyDown(y, { key: 'ArrowUp' })
    expect(y.value).toBe('297')
    fireEvent.blur(y)
    expect(onChange).toHaveBeenLastCalledWith({ x: 10, y: 297 })
  })
})
