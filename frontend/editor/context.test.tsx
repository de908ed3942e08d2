import { describe, expect, it } from 'vitest'
import { render, renderHook } from '@testing-library/react'
import { ElementContextProvider, useElementContext, type ElementContextValue } from './context'

describe('useElementContext', () => {
  it('fails outside the provider with the fixed message', () => {
    expect(() => renderHook(() => useElementContext())).toThrow(
      'useElementContext must be used within ElementContextProvider',
    )
  })

  it('hands the provided value to consumers', () => {
    const value = { qrCodeElements: [], selectedElement: 'text' } as unknown as ElementContextValue
    let seen: ElementContextValue | null = null
    function Probe() {
      seen = useElementContext()
      return null
    }
    render(
      <ElementContextProvider value={value}>
        <Probe />
      </ElementContextProvider>,
    )
    expect(seen).toBe(value)
  })
})
