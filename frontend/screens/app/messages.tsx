// The header's message area: export and template outcomes, each leaving by itself after a few
// seconds unless the user rests on it or the system asks for reduced motion.

import { useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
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

const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)'

function reducedMotionQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null
  try {
    return window.matchMedia(REDUCED_MOTION_QUERY)
  } catch {
    return null
  }
}

/** Whether the system asks for reduced motion, followed live; false when it cannot be asked. */
export function usePrefersReducedMotion(): boolean {
  const [prefers, setPrefers] = useState(() => reducedMotionQuery()?.matches ?? false)
  useEffect(() => {
    const query = reducedMotionQuery()
    if (!query) return
    const update = () => setPrefers(query.matches)
    update()
    if (typeof query.addEventListener === 'function') {
      query.addEventListener('change', update)
      return () => query.removeEventListener('change', update)
    }
    query.addListener?.(update)
    return () => query.removeListener?.(update)
  }, [])
  return prefers
}

export interface AutoDismiss {
  handleMouseEnter: () => void
  handleMouseLeave: () => void
  handleFocus: () => void
  handleBlur: () => void
  dismiss: () => void
  isPaused: boolean
  prefersReducedMotion: boolean
}

/**
 * Dismisses an active message after `durationMs`. A pause (pointer or focus) stops the clock
 * without lengthening the message's life: the paused time still counts.
 */
export function useAutoDismiss(active: boolean, durationMs: number, onDismiss: () => void): AutoDismiss {
  const prefersReducedMotion = usePrefersReducedMotion()
  const [isPaused, setIsPaused] = useState(false)
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null)
  const startRef = useRef<number | null>(null)
  const remainingRef = useRef<number | null>(null)
  const pauseStartRef = useRef<number | null>(null)
  const durationRef = useRef(durationMs)
  const onDismissRef = useRef(onDismiss)
  onDismissRef.current = onDismiss

  const stopTimer = useCallback(() => {
    if (timerRef.current !== null) {
      clearTimeout(timerRef.current)
      timerRef.current = null
    }
  }, [])

  const forget = useCallback(() => {
    startRef.current = null
    remainingRef.current = null
    pauseStartRef.current = null
  }, [])

  const fire = useCallback(() => {
    timerRef.current = null
    forget()
    onDismissRef.current()
  }, [forget])

  const startTimeout = useCallback(
    (ms: number) => {
      if (!(ms > 0)) {
        console.warn('startTimeout received non-positive duration:', ms)
        return
      }
      stopTimer()
      startRef.current = Date.now()
      remainingRef.current = ms
      timerRef.current = setTimeout(fire, ms)
    },
    [fire, stopTimer],
  )

  // A new duration while running freely starts over from the new full length next time.
  if (durationRef.current !== durationMs) {
    durationRef.current = durationMs
    if (!isPaused) forget()
  }

  useEffect(() => {
    if (!active) {
      stopTimer()
      forget()
      if (isPaused) setIsPaused(false)
      return
    }
    if (prefersReducedMotion) {
      stopTimer()
      return
    }
    if (timerRef.current === null && !isPaused) {
      startTimeout(remainingRef.current ?? durationMs)
    }
  }, [active, durationMs, isPaused, prefersReducedMotion, startTimeout, stopTimer, forget])

  useEffect(() => stopTimer, [stopTimer])

  const pause = useCallback(() => {
    if (timerRef.current === null) return
    const elapsed = Date.now() - (startRef.current ?? Date.now())
    remainingRef.current = Math.max(0, (remainingRef.current ?? durationRef.current) - elapsed)
    stopTimer()
    pauseStartRef.current = Date.now()
    setIsPaused(true)
  }, [stopTimer])

  const resume = useCallback(() => {
    if (pauseStartRef.current === null) return
    const pausedFor = Date.now() - pauseStartRef.current
    pauseStartRef.current = null
    const remaining = Math.max(0, (remainingRef.current ?? durationRef.current) - pausedFor)
    remainingRef.current = remaining
    setIsPaused(false)
    if (remaining <= 0) {
      stopTimer()
      forget()
      onDismissRef.current()
    }
    // Otherwise the effect restarts the timer for what remains once the pause has cleared.
  }, [forget, stopTimer])

  const dismiss = useCallback(() => {
    stopTimer()
    forget()
    setIsPaused(false)
    onDismissRef.current()
  }, [forget, stopTimer])

  return {
    handleMouseEnter: pause,
    handleMouseLeave: resume,
    handleFocus: pause,
    handleBlur: resume,
    dismiss,
    isPaused,
    prefersReducedMotion,
  }
}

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
      <span className="message-text">{text}</span>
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
