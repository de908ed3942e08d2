// The one confirmation that every destructive or replacing action goes through. It only reports
// the choice; the caller closes it.

import { useEffect, useId, useRef, type MouseEvent, type TouchEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { restoreFocusWithFallback, useFocusTrap } from '../../foundation/focus'
import './ConfirmationDialog.css'

export type ConfirmationVariant = 'warning' | 'danger' | 'info'

export interface ConfirmationDialogProps {
  isOpen: boolean
  title: string
  message: string
  confirmLabel?: string
  cancelLabel?: string
  onConfirm: () => void
  onCancel: () => void
  variant?: ConfirmationVariant
}

export function ConfirmationDialog({
  isOpen,
  title,
  message,
  confirmLabel,
  cancelLabel,
  onConfirm,
  onCancel,
  variant = 'warning',
}: ConfirmationDialogProps) {
  const { t } = useTranslation()
  const boxRef = useRef<HTMLDivElement>(null)
  const instance = useId().replace(/:/g, '')
  useFocusTrap(boxRef, { enabled: isOpen, onEscape: onCancel, autoFocus: true })

  // Focus goes back to what asked for the confirmation (a delete button, the page) once it closes.
  useEffect(() => {
    if (!isOpen) return
    const previous = document.activeElement
    return () => {
      restoreFocusWithFallback(previous)
    }
  }, [isOpen])

  if (!isOpen) return null

  const titleId = `confirmation-dialog-title-${instance}`
  const messageId = `confirmation-dialog-message-${instance}`
  const onOverlayClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onCancel()
  }
  const onOverlayTouch = (event: TouchEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onCancel()
  }
  const stop = (event: MouseEvent | TouchEvent) => event.stopPropagation()

  return (
    <div className="confirmation-dialog-overlay" onClick={onOverlayClick} onTouchStart={onOverlayTouch}>
      <div
        ref={boxRef}
        className={`confirmation-dialog confirmation-dialog--${variant}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={messageId}
        tabIndex={-1}
        onClick={stop}
        onTouchStart={stop}
      >
        <h2 id={titleId} className="confirmation-dialog-title">
          {title}
        </h2>
        <p id={messageId} className="confirmation-dialog-message" dir="auto">
          {message}
        </p>
        <div className="confirmation-dialog-actions">
          <button
            type="button"
            className={`confirmation-dialog-button confirmation-dialog-button--confirm confirmation-dialog-button--${variant}`}
            onClick={onConfirm}
          >
            {confirmLabel || t('confirmationDialog.confirm', 'Confirm')}
          </button>
          <button
            type="button"
            className="confirmation-dialog-button confirmation-dialog-button--cancel"
            onClick={onCancel}
          >
            {cancelLabel || t('confirmationDialog.cancel', 'Cancel')}
          </button>
        </div>
      </div>
    </div>
  )
}
