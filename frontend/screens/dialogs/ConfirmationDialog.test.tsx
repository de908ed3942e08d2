import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import { ConfirmationDialog, type ConfirmationDialogProps } from './ConfirmationDialog'

beforeAll(async () => {
  // jsdom lays nothing out: give every attached element an offset parent, as a browser would.
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.isConnected ? this.parentElement : null
    },
  })
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(cleanup)

function open(props: Partial<ConfirmationDialogProps> = {}) {
  const onConfirm = vi.fn()
  const onCancel = vi.fn()
  render(
    <ConfirmationDialog
      isOpen
      title="Delete QR code"
      message="Are you sure you want to delete this QR code?"
      confirmLabel="Delete"
      cancelLabel="Keep"
      onConfirm={onConfirm}
      onCancel={onCancel}
      {...props}
    />,
  )
  return { onConfirm, onCancel }
}

describe('ConfirmationDialog', () => {
  it('is labelled by its title and described by its message, confirm first', () => {
    open({ variant: 'danger' })
    const dialog = screen.getByRole('dialog', { name: 'Delete QR code' })
    expect(dialog.getAttribute('aria-modal')).toBe('true')
    expect(dialog.className).toBe('confirmation-dialog confirmation-dialog--danger')
    expect(document.getElementById(dialog.getAttribute('aria-describedby')!)!.textContent).toBe(
      'Are you sure you want to delete this QR code?',
    )
    expect(dialog.getAttribute('aria-labelledby')).toMatch(/^confirmation-dialog-title-.+/)
    const buttons = screen.getAllByRole('button')
    expect(buttons.map((b) => [b.textContent, b.className])).toEqual([
      ['Delete', 'confirmation-dialog-button confirmation-dialog-button--confirm confirmation-dialog-button--danger'],
      ['Keep', 'confirmation-dialog-button confirmation-dialog-button--cancel'],
    ])
  })

  it('gives two open dialogs their own ids', () => {
    open()
    open({ title: 'Replace template' })
    const ids = screen.getAllByRole('dialog').map((d) => d.getAttribute('aria-labelledby'))
    expect(new Set(ids).size).toBe(2)
  })

  it('falls back to the translated labels when they are empty', () => {
    open({ confirmLabel: '', cancelLabel: '' })
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Confirm', 'Cancel'])
    expect(screen.getByRole('dialog').className).toBe('confirmation-dialog confirmation-dialog--warning')
  })

  it.each([
    { name: 'Escape', press: () => fireEvent.keyDown(document, { key: 'Escape' }), confirm: 0, cancel: 1 },
    { name: 'overlay click', press: () => fireEvent.click(document.querySelector('.confirmation-dialog-overlay')!), confirm: 0, cancel: 1 },
    { name: 'overlay touch', press: () => fireEvent.touchStart(document.querySelector('.confirmation-dialog-overlay')!), confirm: 0, cancel: 1 },
    { name: 'click inside the box', press: () => fireEvent.click(screen.getByText('Are you sure you want to delete this QR code?')), confirm: 0, cancel: 0 },
    { name: 'the confirm button', press: () => fireEvent.click(screen.getByText('Delete')), confirm: 1, cancel: 0 },
    { name: 'the cancel button', press: () => fireEvent.click(screen.getByText('Keep')), confirm: 0, cancel: 1 },
  ])('$name', ({ press, confirm, cancel }) => {
    const { onConfirm, onCancel } = open()
    press()
    expect([onConfirm.mock.calls.length, onCancel.mock.calls.length]).toEqual([confirm, cancel])
  })

  it('focuses the confirm button, gives focus back on closing and renders nothing while closed', async () => {
    const opener = document.body.appendChild(document.createElement('button'))
    opener.textContent = 'Delete element'
    opener.focus()
    vi.useFakeTimers()
    try {
      const props = {
        title: 'Delete QR code',
        message: 'Sure?',
        onConfirm: () => {},
        onCancel: () => {},
      }
      const view = render(<ConfirmationDialog isOpen {...props} />)
      await act(() => vi.advanceTimersByTimeAsync(10))
      expect(document.activeElement?.textContent).toBe('Confirm')
      view.rerender(<ConfirmationDialog isOpen={false} {...props} />)
      expect(screen.queryByRole('dialog')).toBeNull()
      expect(document.activeElement).toBe(opener)
    } finally {
      vi.useRealTimers()
      opener.remove()
    }
  })
})
