// The header's two message slots, for the export and for template files: what each shows and
// how it is dismissed, as new values only when one of them changes.

import { useMemo } from 'react'
import type { ExportMessage, TemplateMessage } from './messages'
import type { useUIState } from './uiState'

interface Slot<S> {
  success: S
  error: string | null
  onDismissSuccess: () => void
  onDismissError: () => void
}

/** `none` is the success value of a slot that shows no success. */
function useSlot<S>(
  success: S,
  error: string | null,
  setSuccess: (value: S) => void,
  none: S,
  setError: (value: string | null) => void,
): Slot<S> {
  return useMemo(
    () => ({ success, error, onDismissSuccess: () => setSuccess(none), onDismissError: () => setError(null) }),
    [success, error, setSuccess, none, setError],
  )
}

export function useFlowMessages(ui: ReturnType<typeof useUIState>): {
  exportMessage: ExportMessage
  templateMessage: TemplateMessage
} {
  const { state, setExportSuccess, setExportError, setTemplateSuccess, setTemplateError } = ui
  return {
    exportMessage: useSlot(state.exportSuccess, state.exportError, setExportSuccess, false, setExportError),
    templateMessage: useSlot(state.templateSuccess, state.templateError, setTemplateSuccess, null, setTemplateError),
  }
}
