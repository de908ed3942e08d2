import { DEFAULT_PDF_FILENAME, FILE_EXTENSIONS, PDF_GENERATION_TIMEOUT } from '../model/constants'
import { convertTemplateToBackend } from '../model/convert'
import { picturesArrived } from '../presets/held'
import type { UITemplatePayload } from '../model/types'
import { validateFontRequirements } from '../model/validation'
import {
  getDeskhostUnavailableError,
  isDeskhostContext,
  verifyIPCCallable,
  waitForDeskhostIPCCallable,
} from '../readiness'
import { CancellationError, ensureError, failureText, handleAsyncError } from './errors'
import { invoke, showSaveDialog, waitForConfirmation, writeBinaryFile } from './loaders'
import { validateFilePath } from './paths'
import { pdfGenerationSemaphore } from './semaphore'
import { randomUUID } from './uuid'

export { PDF_GENERATION_TIMEOUT }

export interface GeneratePDFOptions {
  /** Aborting withdraws a request that still waits for a permit; it then never starts. */
  signal?: AbortSignal
}

const isIpcFailure = (text: string): boolean => text.includes('__DESKHOST_IPC__') || text.includes('not a function')

/** The design as a PDF document, through the shared permits. */
export async function generatePDF(
  design: UITemplatePayload,
  cancellationTokenId?: string,
  options: GeneratePDFOptions = {},
): Promise<Uint8Array> {
  const answer = await requestPDF(design, cancellationTokenId, options)
  return answer instanceof Uint8Array ? answer : Uint8Array.from(answer)
}

/**
 * generatePDF's work, answering the bytes as the channel delivered them: raw bytes in the
 * shell (a Uint8Array, which the export writes back unchanged, again as raw bytes), a plain
 * list where an invoke answers JSON only.
 */
async function requestPDF(
  design: UITemplatePayload,
  cancellationTokenId: string | undefined,
  options: GeneratePDFOptions,
): Promise<ArrayLike<number>> {
  const { signal } = options
  if (!isDeskhostContext()) throw new Error(getDeskhostUnavailableError())
  if (!(await waitForConfirmation(10000))) {
    throw new Error('Deskhost IPC was not confirmed within timeout. The app may not have finished initializing.')
  }
  try {
    await waitForDeskhostIPCCallable(5000, 100)
  } catch (err) {
    throw new Error(`Deskhost IPC is not ready: ${failureText(err)}`, { cause: err })
  }
  for (const warning of validateFontRequirements(design)) console.warn(`[PDF Generation] ${warning}`)

  // Photos of a design just opened may still be on their way; the paper needs all of them.
  await picturesArrived(design.imageElements)
  await pdfGenerationSemaphore.acquire(signal)
  try {
    // The permit may have been handed over in the same turn as the caller gave up.
    signal?.throwIfAborted()
    if (!verifyIPCCallable()) throw new Error('Deskhost IPC became unavailable before PDF generation')
    const template = convertTemplateToBackend(design)
    return await invoke<ArrayLike<number>>(
      'generate_pdf',
      { template, cancellationTokenId: cancellationTokenId ?? null },
      { rawBytes: true },
    )
  } catch (failure) {
    const text = failureText(failure)
    if (isIpcFailure(text)) {
      throw new Error(`Deskhost IPC error during PDF generation: ${text}. Please ensure Deskhost is fully initialized.`, {
        cause: failure,
      })
    }
    // A refusal of the native command arrives as a plain text and goes on as one, so the
    // preview can tell it from the bridge's own failures.
    throw failure
  } finally {
    pdfGenerationSemaphore.release()
  }
}

export async function cancelPDFGeneration(cancellationTokenId: string): Promise<void> {
  if (!isDeskhostContext()) throw new Error(getDeskhostUnavailableError())
  try {
    await invoke('cancel_pdf_generation', { cancellationTokenId })
  } catch (failure) {
    throw ensureError(failure)
  }
}

export interface TimeoutController {
  /** Never resolves; rejects when the time runs out, after the cancel was sent. */
  promise: Promise<never>
  dispose: () => void
}

export type TimeoutControllerFactory = (durationMs: number, tokenId: string) => TimeoutController

export function createDefaultTimeoutController(durationMs: number, tokenId: string): TimeoutController {
  let timer: ReturnType<typeof setTimeout> | undefined
  const promise = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timer = undefined
      void cancelPDFGeneration(tokenId)
        .catch(() => undefined)
        .then(() => reject(new Error(`PDF generation timed out after ${durationMs}ms. The operation has been cancelled.`)))
    }, durationMs)
  })
  // Nobody may be listening any more when it fires after the export ended some other way.
  promise.catch(() => undefined)
  return {
    promise,
    dispose: () => {
      if (timer !== undefined) clearTimeout(timer)
      timer = undefined
    },
  }
}

/** "pdf-" + milliseconds + "-" + a version-4 UUID. */
export function makeExportTokenId(): string {
  return `pdf-${Date.now()}-${randomUUID()}`
}

export interface ExportPDFOptions {
  timeout?: number
  timeoutControllerFactory?: TimeoutControllerFactory
}

const SCOPE_WORDS = ['scope', 'not allowed', 'forbidden', 'permission', 'denied']

export function exportPDF(design: UITemplatePayload, options: ExportPDFOptions = {}): Promise<void> {
  return handleAsyncError('export PDF', async () => {
    const path = await showSaveDialog([{ name: 'PDF', extensions: [FILE_EXTENSIONS.PDF] }], DEFAULT_PDF_FILENAME)
    if (!path) throw new CancellationError('PDF export was cancelled by user')
    const check = validateFilePath(path)
    if (!check.isValid) throw new Error(check.error ?? 'Invalid file path')

    const timeout = options.timeout ?? PDF_GENERATION_TIMEOUT
    const tokenId = makeExportTokenId()
    const controller = (options.timeoutControllerFactory ?? createDefaultTimeoutController)(timeout, tokenId)
    const giveUp = new AbortController()
    const generation = requestPDF(design, tokenId, { signal: giveUp.signal })
    // The race below may be lost to the time-out; the generation's own end then goes unheard.
    generation.catch(() => undefined)
    let bytes: ArrayLike<number>
    try {
      bytes = await Promise.race([generation, controller.promise])
    } catch (failure) {
      controller.dispose()
      giveUp.abort(failure)
      await cancelPDFGeneration(tokenId).catch(() => undefined)
      throw failure
    }
    controller.dispose()

    try {
      await writeBinaryFile(path, bytes)
    } catch (failure) {
      const error = ensureError(failure)
      const lower = error.message.toLowerCase()
      if (SCOPE_WORDS.some((word) => lower.includes(word))) {
        throw new Error(
          `Failed to save PDF to the selected location. This is usually caused by the app's file-system scope restrictions. Try saving to Documents, Desktop, or Downloads, then retry. (${error.message})`,
          { cause: error },
        )
      }
      throw new Error(`Failed to save PDF: ${error.message}`, { cause: error })
    }
  })
}
