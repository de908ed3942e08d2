// How a failed file flow (export, save, open) reaches the user: in its message slot, in the
// application's wording, and in the log. A closed file dialog is no failure and says nothing.

import { CancellationError } from '../../foundation/bridge'
import { ensureError } from '../../foundation/errors'
import { logError } from '../../foundation/logger'
import { enhanceErrorMessage, formatErrorMessage } from './errorWording'

const isCancellation = (failure: unknown): boolean =>
  failure instanceof CancellationError || (failure instanceof Error && failure.name === 'CancellationError')

/**
 * @param show the flow's message slot
 * @param message the log line, e.g. "PDF export failed"
 * @param where the handler named in the log's context
 */
export function reportFlowFailure(failure: unknown, show: (text: string) => void, message: string, where: string): void {
  if (isCancellation(failure)) return
  const error = ensureError(failure)
  show(formatErrorMessage(enhanceErrorMessage(error)))
  logError({ message, error, context: { source: 'App', function: where } })
}
