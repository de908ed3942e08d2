import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { ElementSelect } from './ElementSelect'

afterEach(cleanup)

const chooser = (ids: string[], onSelect = vi.fn()) =>
  render(
    <ElementSelect
      id="thing-select"
      label="Select thing"
      elements={ids.map((id) => ({ id }))}
      value={1}
      onSelect={onSelect}
      optionLabel={(thing, index) => `Thing ${index + 1} (${thing.id})`}
      editingLabel="Editing"
      editingText="Thing 2"
    />,
  )

describe('ElementSelect', () => {
  it('shows nothing for a single element', () => {
    const { container } = chooser(['a'])
    expect(container.innerHTML).toBe('')
  })

  it('lists the elements, marks the chosen one and names what is edited', () => {
    const { container } = chooser(['a', 'b'])
    const select = screen.getByRole('combobox', { name: 'Select thing' }) as HTMLSelectElement
    expect([...select.options].map((o) => o.textContent)).toEqual(['Thing 1 (a)', 'Thing 2 (b)'])
    expect(select.value).toBe('1')
    expect(container.querySelector('.panel-editing-line')?.textContent).toBe('Editing: Thing 2')
  })

  it('reports a choice by its index', () => {
    const onSelect = vi.fn()
    chooser(['a', 'b', 'c'], onSelect)
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '2' } })
    expect(onSelect.mock.calls).toEqual([[2]])
  })
})
