// The preview's PDF: generation with its own time-out, the blob URL whose page the preview draws,
// and a request counter so that only the latest request's answer is ever shown.

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { generatePDF } from '../../foundation/bridge'
import type { UITemplatePayload } from '../../foundation/model'
import { waitForDeskhostIPCCallable } from '../../foundation/readiness'
import { PREVIEW_GENERATION_TIMEOUT_MS, PREVIEW_IPC_STABILITY_MS, PREVIEW_IPC_WAIT_MS } from './constants'
import { formatDecimal } from '../../foundation/i18n/config'

export interface PrintPreviewPDF {
  pdfUrl: string | null
  isLoading: boolean
  error: string | null
  /** The native side's own text for a refused generation, shown under the generic failure. */
  errorReason: string | null
  /** The current URL's page has been drawn and no load runs. */
  isPdfReady: boolean
  pdfBytesRef: MutableRefObject<Uint8Array | null>
  /** The design the shown PDF was made from, and the one being made. */
  lastLoadedTemplateRef: MutableRefObject<UITemplatePayload | null>
  pendingTemplateRef: MutableRefObject<UITemplatePayload | null>
  loadPreview: (design: UITemplatePayload) => Promise<void>
  /** Reports a drawing of `url`'s page; drawings of URLs no longer shown are ignored. */
  handlePdfRendered: (url: string) => void
  /** Shows why `url`'s page could not be drawn, unless a newer PDF is on its way or shown. */
  handleRenderFailure: (url: string, message: string) => void
  setError: (error: string | null) => void
  reset: () => void
}

/** The message of a failed generation; plain-text rejections come from the native side. */
export function previewFailureMessage(failure: unknown, genericText: string): string {
  if (!(failure instanceof Error)) return genericText
  const cause = (failure as { cause?: unknown }).cause
  return cause instanceof Error ? `${failure.message} (cause: ${cause.message})` : failure.message
}

export function usePrintPreviewPDF(): PrintPreviewPDF {
  const { t } = useTranslation()
  const [pdfUrl, setPdfUrl] = useState<string | null>(null)
  const [isLoading, setIsLoading] = useState(false)
  const [error, setErrorText] = useState<string | null>(null)
  const [errorReason, setErrorReason] = useState<string | null>(null)
  const setError = useCallback((text: string | null, reason: string | null = null) => {
    setErrorText(text)
    setErrorReason(reason)
  }, [])
  const [renderedUrl, setRenderedUrl] = useState<string | null>(null)
  const pdfBytesRef = useRef<Uint8Array | null>(null)
  const lastLoadedTemplateRef = useRef<UITemplatePayload | null>(null)
  const pendingTemplateRef = useRef<UITemplatePayload | null>(null)
  const requestRef = useRef(0)
  const urlRef = useRef<string | null>(null)
  // Withdraws a superseded request that still waits for one of the shared permits.
  const abortRef = useRef<AbortController | null>(null)
  const tRef = useRef(t)
  tRef.current = t

  const showUrl = useCallback((next: string | null) => {
    if (urlRef.current) URL.revokeObjectURL(urlRef.current)
    urlRef.current = next
    setPdfUrl(next)
  }, [])

  // The URL outlives a closed dialog only until the component goes.
  useEffect(
    () => () => {
      requestRef.current++
      abortRef.current?.abort()
      if (urlRef.current) URL.revokeObjectURL(urlRef.current)
      urlRef.current = null
    },
    [],
  )

  const loadPreview = useCallback(
    async (design: UITemplatePayload) => {
      const request = ++requestRef.current
      abortRef.current?.abort()
      const controller = new AbortController()
      abortRef.current = controller
      pendingTemplateRef.current = design
      setIsLoading(true)
      setError(null)
      const startedAt = performance.now()
      let timer: ReturnType<typeof setTimeout> | undefined
      const current = () => requestRef.current === request
      try {
        await waitForDeskhostIPCCallable(PREVIEW_IPC_WAIT_MS, PREVIEW_IPC_STABILITY_MS)
        // Superseded while waiting for the channel: do not queue for a permit at all.
        if (!current()) return
        const timeout = new Promise<never>((_, reject) => {
          timer = setTimeout(() => {
            // A request still queued for a permit is withdrawn; a running one runs to its end.
            controller.abort()
            reject(new Error(tRef.current('printPreview.timeoutError')))
          }, PREVIEW_GENERATION_TIMEOUT_MS)
        })
        const generation = generatePDF(design, undefined, { signal: controller.signal })
        generation.catch(() => undefined)
        const bytes = await Promise.race([generation, timeout])
        if (!current()) return
        pdfBytesRef.current = bytes
        const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' })
        // A fresh URL: its page counts as drawn only once it has been.
        showUrl(URL.createObjectURL(blob))
        lastLoadedTemplateRef.current = design
      } catch (failure) {
        if (!current()) return
        const message = previewFailureMessage(failure, tRef.current('printPreview.failedToGeneratePreview'))
        const duration = formatDecimal(performance.now() - startedAt, 2)
        const reason = typeof failure === 'string' && failure.trim() !== '' ? failure : null
        setError(tRef.current('printPreview.errorWithDuration', { errorMessage: message, duration }), reason)
        showUrl(null)
        lastLoadedTemplateRef.current = null
      } finally {
        clearTimeout(timer)
        if (current()) setIsLoading(false)
        if (current() && pendingTemplateRef.current === design) pendingTemplateRef.current = null
        if (abortRef.current === controller) abortRef.current = null
      }
    },
    [showUrl],
  )

  const handlePdfRendered = useCallback((url: string) => {
    if (url === urlRef.current) setRenderedUrl(url)
  }, [])

  const handleRenderFailure = useCallback(
    (url: string, message: string) => {
      if (url !== urlRef.current || isLoading) return
      setError(tRef.current('printPreview.renderFailed', { errorMessage: message }))
    },
    [isLoading],
  )

  const reset = useCallback(() => {
    requestRef.current++
    abortRef.current?.abort()
    abortRef.current = null
    setIsLoading(false)
    setError(null)
    pendingTemplateRef.current = null
    showUrl(null)
    setRenderedUrl(null)
    lastLoadedTemplateRef.current = null
  }, [showUrl])

  // The last drawing stays in place, transparent, while a new PDF is made.
  const isPdfReady = pdfUrl !== null && renderedUrl === pdfUrl && !isLoading

  return {
    pdfUrl,
    isLoading,
    error,
    errorReason,
    isPdfReady,
    pdfBytesRef,
    lastLoadedTemplateRef,
    pendingTemplateRef,
    loadPreview,
    handlePdfRendered,
    handleRenderFailure,
    setError,
    reset,
  }
}
