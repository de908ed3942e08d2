import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import i18n, { initI18n } from '../../foundation/i18n/config'
import { MessageDisplay, type ExportMessage, type TemplateMessage } from './messages'

function mockReducedMotion(matches: boolean) {
  vi.stubGlobal('matchMedia', (query: string) => ({
    matches: query === '(prefers-reduced-motion: reduce)' ? matches : false,
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
  }))
}

function show(parts: { exportSuccess?: boolean; exportError?: string; templateSuccess?: string; templateError?: string }) {
  const dismissed: string[] = []
  const exportMessage: ExportMessage = {
    success: parts.exportSuccess ?? false,
    error: parts.exportError ?? null,
    onDismissSuccess: () => dismissed.push('exportSuccess'),
    onDismissError: () => dismissed.push('exportError'),
  }
  const templateMessage: TemplateMessage = {
    success: parts.templateSuccess ?? null,
    error: parts.templateError ?? null,
    onDismissSuccess: () => dismissed.push('templateSuccess'),
    onDismissError: () => dismissed.push('templateError'),
  }
  const view = render(<MessageDisplay exportMessage={exportMessage} templateMessage={templateMessage} />)
  return { dismissed, view }
}

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  cleanup()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('auto-dismiss', () => {
  it.each`
    leaveAtMs | remainingAfterLeaveMs
    ${2500}   | ${500}
    ${4000}   | ${0}
  `('a success entered at 1 s and left at $leaveAtMs ms goes $remainingAfterLeaveMs ms later', ({ leaveAtMs, remainingAfterLeaveMs }) => {
    mockReducedMotion(false)
    const { dismissed } = show({ templateSuccess: 'Template saved successfully!' })
    const block = screen.getByRole('status')
    act(() => vi.advanceTimersByTime(1000))
    fireEvent.mouseEnter(block)
    act(() => vi.advanceTimersByTime(leaveAtMs - 1000))
    expect(dismissed).toEqual([])
    fireEvent.mouseLeave(block)
    if (remainingAfterLeaveMs > 0) {
      act(() => vi.advanceTimersByTime(remainingAfterLeaveMs - 1))
      expect(dismissed).toEqual([])
      act(() => vi.advanceTimersByTime(1))
    }
    expect(dismissed).toEqual(['templateSuccess'])
  })

  it('keeps an error until dismissed when the system asks for reduced motion', () => {
    mockReducedMotion(true)
    const { dismissed } = show({ exportError: 'Failed to export PDF: disk full' })
    act(() => vi.advanceTimersByTime(60_000))
    expect(dismissed).toEqual([])
    expect(screen.getByRole('alert').textContent).toBe('Failed to export PDF: disk full×')
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss error message' }))
    expect(dismissed).toEqual(['exportError'])
  })

  it('shows the translated export success for a success flag', () => {
    mockReducedMotion(false)
    show({ exportSuccess: true })
    expect(screen.getByRole('status').textContent).toBe('PDF exported successfully×')
  })
})

describe('Escape', () => {
  it('dismisses one message per press, errors first', () => {
    mockReducedMotion(true)
    const { dismissed, view } = show({ exportError: 'e', templateSuccess: 's' })
    fireEvent.keyDown(window, { key: 'Escape' })
    expect(dismissed).toEqual(['exportError'])
    view.rerender(
      <MessageDisplay
        exportMessage={{ success: false, error: null, onDismissSuccess: () => undefined, onDismissError: () => undefined }}
        templateMessage={{
          success: 's',
          error: null,
          onDismissSuccess: () => dismissed.push('templateSuccess'),
          onDismissError: () => undefined,
        }}
      />,
    )
    fireEvent.keyDown(window, { key: 'Escape' })
    expect(dismissed).toEqual(['exportError', 'templateSuccess'])
  })
})
