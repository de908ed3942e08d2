import { act, renderHook } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'

import { useElementEditor } from './useElementEditor'

interface Item {
  text: string
  position: { x: number; y: number }
}

const first: Item = { text: 'A', position: { x: 1, y: 2 } }

describe('useElementEditor', () => {
  it('takes the element back after the application returned this copy and then undid it', () => {
    const onChange = vi.fn()
    const { result, rerender } = renderHook(({ given }) => useElementEditor<Item>(given, () => first, onChange), {
      initialProps: { given: first },
    })
    act(() => result.current.handleChange({ text: 'AB' }))
    const typed = onChange.mock.calls[0]?.[0] as Item
    expect(typed.text).toBe('AB')
    // The application stores what the editor handed out, then an undo gives the first element again.
    rerender({ given: typed })
    expect(result.current.element).toBe(typed)
    rerender({ given: first })
    expect(result.current.element).toBe(first)
    act(() => result.current.handlePositionChange('x', 5))
    expect(onChange.mock.calls[1]?.[0]).toEqual({ text: 'A', position: { x: 5, y: 2 } })
  })
})
