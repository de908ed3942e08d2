import { afterEach, describe, expect, it } from 'vitest'
import { act, renderHook } from '@testing-library/react'
import {
  createInitialUIState,
  readStoredSidebarWidths,
  sanitizeZoom,
  SIDEBAR_WIDTH_STORAGE_KEY,
  uiReducer,
  useUIState,
} from './uiState'

afterEach(() => localStorage.clear())

describe('stored side-bar widths', () => {
  it.each([
    ['a left width of 900 and no right width', '{"left":900}', { left: 500, right: 250 }],
    ['text that is not JSON', 'wide', { left: 250, right: 250 }],
    ['a side that is not a number', '{"left":"300","right":120}', { left: 250, right: 150 }],
    ['nothing stored', null, { left: 250, right: 250 }],
  ])('reads %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_WIDTH_STORAGE_KEY, stored)
    expect(readStoredSidebarWidths()).toEqual(expected)
  })

  it('clamps a new width and stores both sides at once', () => {
    const state = uiReducer(createInitialUIState(), { type: 'SET_RIGHT_SIDEBAR_WIDTH', payload: 40 })
    expect(state.rightSidebarWidth).toBe(150)
    expect(JSON.parse(localStorage.getItem(SIDEBAR_WIDTH_STORAGE_KEY) ?? '')).toEqual({ left: 250, right: 150 })
  })
})

describe('uiReducer', () => {
  it('clears both kinds of messages and ignores unknown actions', () => {
    const shown = { ...createInitialUIState(), exportError: 'e', exportSuccess: true, templateError: 'x', templateSuccess: 'y' }
    expect(uiReducer(shown, { type: 'CLEAR_EXPORT_MESSAGES' })).toMatchObject({ exportError: null, exportSuccess: false, templateError: 'x' })
    expect(uiReducer(shown, { type: 'CLEAR_TEMPLATE_MESSAGES' })).toMatchObject({ templateError: null, templateSuccess: null, exportError: 'e' })
    expect(uiReducer(shown, { type: 'NOPE' } as never)).toBe(shown)
  })
})

describe('zoom and width setters', () => {
  it.each`
    value       | current | expected
    ${NaN}      | ${2}    | ${2}
    ${Infinity} | ${0}    | ${1}
    ${0.01}     | ${2}    | ${0.1}
    ${42}       | ${2}    | ${10}
  `('stores $expected for $value at zoom $current', ({ value, current, expected }) => {
    expect(sanitizeZoom(value, current)).toBe(expected)
  })

  it('ignores a non-finite width', () => {
    const { result } = renderHook(() => useUIState())
    act(() => result.current.setLeftSidebarWidth(NaN))
    expect(result.current.state.leftSidebarWidth).toBe(250)
    expect(localStorage.getItem(SIDEBAR_WIDTH_STORAGE_KEY)).toBeNull()
    act(() => result.current.setLeftSidebarWidth(320))
    expect(result.current.state.leftSidebarWidth).toBe(320)
  })
})
