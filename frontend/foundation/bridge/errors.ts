import { ensureError } from '../errors'

export { ensureError }

/** The user closed a file dialog without choosing; callers stay silent on it. */
export class CancellationError extends Error {
  constructor(message = 'Operation was cancelled by user') {
    super(message)
    this.name = 'CancellationError'
  }
}

/** Set (to true) on every error that handleAsyncError has already wrapped. */
export const FORMATTED_ASYNC_ERROR: unique symbol = Symbol('deskhost.handleAsyncError.formatted')

export function isFormattedAsyncError(value: unknown): boolean {
  return (
    typeof value === 'object' && value !== null && (value as { [FORMATTED_ASYNC_ERROR]?: unknown })[FORMATTED_ASYNC_ERROR] === true
  )
}

/** An error with the given message and cause, marked so that it is never wrapped again. */
export function formattedError(message: string, cause: unknown): Error {
  const error = new Error(message, { cause })
  Object.defineProperty(error, FORMATTED_ASYNC_ERROR, { value: true })
  return error
}

/**
 * Runs `fn`; a failure becomes "Failed to {operation}: {message}" once. Cancellations and
 * errors that were already wrapped pass unchanged.
 */
export async function handleAsyncError<T>(operation: string, fn: () => Promise<T>): Promise<T> {
  try {
    return await fn()
  } catch (failure) {
    if (failure instanceof CancellationError || isFormattedAsyncError(failure)) throw failure
    const error = ensureError(failure)
    throw formattedError(`Failed to ${operation}: ${error.message}`, error)
  }
}

/** The message of any rejection value: an error's message, else its text. */
export function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}
