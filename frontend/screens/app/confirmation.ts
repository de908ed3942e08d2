// The one confirmation request of the application and the action that runs when it is confirmed.

import { useCallback, useRef, useState } from 'react'

export type ConfirmationVariant = 'warning' | 'danger' | 'info'

export interface ConfirmationRequest {
  isOpen: boolean
  title: string
  message: string
  confirmLabel: string
  cancelLabel: string
  variant: ConfirmationVariant
}

export const CLOSED_CONFIRMATION: ConfirmationRequest = Object.freeze({
  isOpen: false,
  title: '',
  message: '',
  confirmLabel: '',
  cancelLabel: '',
  variant: 'warning',
})

export interface ConfirmationAsk {
  title: string
  message: string
  confirmLabel: string
  cancelLabel: string
  variant: ConfirmationVariant
}

export interface Confirmation {
  request: ConfirmationRequest
  /** Opens the dialog; a new request replaces both the shown one and its pending action. */
  requestConfirmation: (ask: ConfirmationAsk, action: () => void) => void
  confirm: () => void
  cancel: () => void
}

export function useConfirmation(): Confirmation {
  const [request, setRequest] = useState<ConfirmationRequest>(CLOSED_CONFIRMATION)
  const pendingRef = useRef<(() => void) | null>(null)

  const requestConfirmation = useCallback((ask: ConfirmationAsk, action: () => void) => {
    pendingRef.current = action
    setRequest({ isOpen: true, ...ask })
  }, [])

  // The slot is emptied before the action runs, so an action that asks again keeps its own.
  const confirm = useCallback(() => {
    setRequest((current) => ({ ...current, isOpen: false }))
    const action = pendingRef.current
    pendingRef.current = null
    action?.()
  }, [])

  const cancel = useCallback(() => {
    setRequest((current) => ({ ...current, isOpen: false }))
    pendingRef.current = null
  }, [])

  return { request, requestConfirmation, confirm, cancel }
}
