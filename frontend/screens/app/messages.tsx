// The header's message area: export and template outcomes, each leaving by itself after a few
// seconds unless the user rests on it or the system asks for reduced motion.

import { useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { useAutoDismiss } from '../../foundation/autoDismiss'
import { ERROR_MESSAGE_TIMEOUT, SUCCESS_MESSAGE_TIMEOUT } from '../../foundation/model'
import './messages.css'

export { ERROR_MESSAGE_TIMEOUT, SUCCESS_MESSAGE_TIMEOUT }

export interface ExportMessage {
  success: boolean
  error: string | null
  onDismissSuccess: () => void
  onDismissError: () => void
}

export interface TemplateMessage {
  success: string | null
  error: string | null
  onDismissSuccess: () => void
  onDismissError: () => void
}

export { useAutoDismiss, usePrefersReducedMotion, type AutoDismiss } from '../../foundation/autoDismiss'

export interface EscapeDismissFlags {
  exportSuccess: boolean
  exportError: boolean
  templateSuccess: boolean
  templateError: boolean
}

export interface EscapeDismissers {
  exportSuccess: () => void
  exportError: () => void
  templateSuccess: () => void
  templateError: () => void
}

/** Escape removes one message at a time, errors first. */
export function useEscapeDismiss(flags: EscapeDismissFlags, dismissers: EscapeDismissers): void {
  const dismissersRef = useRef(dismissers)
  dismissersRef.current = dismissers
  const { exportSuccess, exportError, templateSuccess, templateError } = flags
  const anyShown = exportSuccess || exportError || templateSuccess || templateError
  useEffect(() => {
    if (!anyShown) return
    const onKey = (event: KeyboardEvent) => {
      // An Escape already taken by an open dialog closes only that dialog.
      if (event.key !== 'Escape' || event.defaultPrevented) return
      const order: (keyof EscapeDismissFlags)[] = ['exportError', 'templateError', 'exportSuccess', 'templateSuccess']
      const current = { exportSuccess, exportError, templateSuccess, templateError }
      const first = order.find((name) => current[name])
      if (!first) return
      event.preventDefault()
      dismissersRef.current[first]()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [anyShown, exportSuccess, exportError, templateSuccess, templateError])
}

export interface MessageBlockProps {
  message: string | boolean | null | undefined
  type: 'success' | 'error'
  dismissHandlers: { onDismiss: () => void }
  defaultMessage?: string
}

export function MessageBlock({ message, type, dismissHandlers, defaultMessage }: MessageBlockProps) {
  const { t } = useTranslation()
  const active = message !== null && message !== undefined && message !== false && message !== ''
  const timeout = type === 'success' ? SUCCESS_MESSAGE_TIMEOUT : ERROR_MESSAGE_TIMEOUT
  const auto = useAutoDismiss(active, timeout, dismissHandlers.onDismiss)
  if (!active) return null
  const text =
    message === true ? (defaultMessage ?? t('messages.operationCompleted', 'Operation completed successfully!')) : String(message)
  const isSuccess = type === 'success'
  return (
    <div
      className={isSuccess ? 'success-message' : 'error-message'}
      role={isSuccess ? 'status' : 'alert'}
      aria-live={isSuccess ? 'polite' : 'assertive'}
      onMouseEnter={auto.handleMouseEnter}
      onMouseLeave={auto.handleMouseLeave}
    >
      <span className="message-text" dir="auto">{text}</span>
      <button
        type="button"
        className="message-dismiss-button"
        aria-label={
          isSuccess
            ? t('messages.dismissSuccessAria', 'Dismiss success message')
            : t('messages.dismissErrorAria', 'Dismiss error message')
        }
        onClick={auto.dismiss}
        onMouseEnter={auto.handleMouseEnter}
        onMouseLeave={auto.handleMouseLeave}
        onFocus={auto.handleFocus}
        onBlur={auto.handleBlur}
      >
        ×
      </button>
    </div>
  )
}

export interface MessageDisplayProps {
  exportMessage: ExportMessage
  templateMessage: TemplateMessage
}

export function MessageDisplay({ exportMessage, templateMessage }: MessageDisplayProps) {
  const { t } = useTranslation()
  useEscapeDismiss(
    {
      exportSuccess: exportMessage.success,
      exportError: !!exportMessage.error,
      templateSuccess: !!templateMessage.success,
      templateError: !!templateMessage.error,
    },
    {
      exportSuccess: exportMessage.onDismissSuccess,
      exportError: exportMessage.onDismissError,
      templateSuccess: templateMessage.onDismissSuccess,
      templateError: templateMessage.onDismissError,
    },
  )
  return (
    <div className="message-display">
      <MessageBlock
        message={exportMessage.success}
        type="success"
        dismissHandlers={{ onDismiss: exportMessage.onDismissSuccess }}
        defaultMessage={t('success.pdfExported', 'PDF exported successfully')}
      />
      <MessageBlock
        message={exportMessage.error}
        type="error"
        dismissHandlers={{ onDismiss: exportMessage.onDismissError }}
      />
      <MessageBlock
        message={templateMessage.success}
        type="success"
        dismissHandlers={{ onDismiss: templateMessage.onDismissSuccess }}
      />
      <MessageBlock
        message={templateMessage.error}
        type="error"
        dismissHandlers={{ onDismiss: templateMessage.onDismissError }}
      />
    </div>
  )
}
