// The print preview dialog: shows the design as the PDF an export would write, follows the
// design while open and prints through the system's PDF viewer.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type TouchEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { restoreFocusWithFallback, useFocusTrap } from '../../foundation/focus'
import type { UITemplatePayload } from '../../foundation/model'
import { deepEqual } from '../app/history'
import { getDeskhostUnavailableError, isDeskhostContext } from '../../foundation/readiness'
import { PREVIEW_DEBOUNCE_MS } from './constants'
import { PrintPreviewContent } from './PrintPreviewContent'
import { PrintPreviewHeader } from './PrintPreviewHeader'
import { loadPdfRenderer } from './pdfRenderer'
import { useDebounce } from './useDebounce'
import { usePrintPreviewFileManager } from './usePrintPreviewFileManager'
import { usePrintPreviewPDF } from './usePrintPreviewPDF'
import './PrintPreview.css'

export interface PrintPreviewProps {
  template: UITemplatePayload
  isOpen: boolean
  onClose: () => void
}

const FIRST_FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

export function PrintPreview({ template, isOpen, onClose }: PrintPreviewProps) {
  const { t } = useTranslation()
  const dialogRef = useRef<HTMLDivElement>(null)
  // A button that lost focus by turning disabled; it gets focus back once enabled again.
  const parkedFocusRef = useRef<HTMLButtonElement | null>(null)
  // Focus has been inside the dialog since it opened (so a drop to the page body is a loss).
  const hadFocusRef = useRef(false)
  const openedTemplateRef = useRef<UITemplatePayload | null>(null)
  const previousFocusRef = useRef<Element | null>(null)
  const [printStatus, setPrintStatus] = useState<string | null>(null)

  const preview = usePrintPreviewPDF()
  const { loadPreview, reset, setError, lastLoadedTemplateRef, pendingTemplateRef } = preview
  const { handlePrint, isMountedRef } = usePrintPreviewFileManager()
  const debouncedTemplate = useDebounce(template, PREVIEW_DEBOUNCE_MS)

  const templateRef = useRef(template)
  templateRef.current = template

  useFocusTrap(dialogRef, { enabled: isOpen, onEscape: onClose, autoFocus: true })

  // Opening and closing.
  useEffect(() => {
    if (!isOpen) return
    openedTemplateRef.current = templateRef.current
    lastLoadedTemplateRef.current = null
    pendingTemplateRef.current = null
    setPrintStatus(null)
    previousFocusRef.current = document.activeElement
    // The renderer's chunk and worker load while the first PDF is made.
    loadPdfRenderer().catch(() => undefined)
    const focusTimer = setTimeout(() => {
      if (!isMountedRef.current) return
      const dialog = dialogRef.current
      if (!dialog) return
      const first = dialog.querySelector<HTMLElement>(FIRST_FOCUSABLE)
      ;(first ?? dialog).focus()
    }, 0)
    return () => {
      clearTimeout(focusTimer)
      parkedFocusRef.current = null
      hadFocusRef.current = false
      openedTemplateRef.current = null
      reset()
      restoreFocusWithFallback(previousFocusRef.current)
    }
  }, [isOpen, reset, lastLoadedTemplateRef, pendingTemplateRef, isMountedRef])

  // The first load of an opening.
  useEffect(() => {
    if (!isOpen) return
    if (!isDeskhostContext()) {
      setError(getDeskhostUnavailableError())
      return
    }
    const opened = openedTemplateRef.current
    if (!opened || lastLoadedTemplateRef.current !== null || pendingTemplateRef.current !== null) return
    void loadPreview(opened)
  }, [isOpen, loadPreview, setError, lastLoadedTemplateRef, pendingTemplateRef])

  // Following the design once a first PDF has been shown.
  useEffect(() => {
    if (!isOpen || lastLoadedTemplateRef.current === null) return
    // Compared as designs, not as text: a photo's bytes written out as text took about a second
    // per megabyte. Unchanged parts keep their identity, so this is cheap.
    const design = debouncedTemplate
    if (deepEqual(design, lastLoadedTemplateRef.current) || deepEqual(design, pendingTemplateRef.current)) return
    void loadPreview(design)
  }, [debouncedTemplate, isOpen, loadPreview, lastLoadedTemplateRef, pendingTemplateRef])

  // A focused button that turns disabled (Refresh while loading, Print) would drop focus to the
  // page behind the dialog; the dialog holds it meanwhile. Runs before the browser's own fix-up.
  useLayoutEffect(() => {
    const dialog = dialogRef.current
    if (!isOpen || !dialog) return
    const active = document.activeElement
    const parked = parkedFocusRef.current
    if (active instanceof HTMLButtonElement && active.disabled && dialog.contains(active)) {
      parkedFocusRef.current = active
      dialog.focus()
    } else if ((active === null || active === document.body) && hadFocusRef.current) {
      dialog.focus()
    } else if (active === dialog && parked) {
      if (!parked.isConnected) parkedFocusRef.current = null
      else if (!parked.disabled) {
        parkedFocusRef.current = null
        parked.focus()
      }
    } else if (active !== dialog) {
      parkedFocusRef.current = null
    }
  })

  const handleRefresh = useCallback(() => {
    void loadPreview(templateRef.current)
  }, [loadPreview])

  const canPrint = preview.pdfUrl !== null && !preview.isLoading && preview.isPdfReady

  const onPrint = useCallback(() => {
    void handlePrint(preview.pdfBytesRef.current, setError, t, setPrintStatus, preview.pdfUrl)
  }, [handlePrint, preview.pdfBytesRef, preview.pdfUrl, setError, t])

  const onBackdropClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose()
  }
  const onBackdropTouch = (event: TouchEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose()
  }
  const stop = (event: MouseEvent | TouchEvent) => event.stopPropagation()

  if (!isOpen) return null
  return (
    <div className="print-preview-overlay" role="presentation" onClick={onBackdropClick} onTouchStart={onBackdropTouch}>
      <div
        ref={dialogRef}
        className="print-preview-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="print-preview-title"
        aria-busy={preview.isLoading}
        tabIndex={-1}
        onFocus={() => (hadFocusRef.current = true)}
        onClick={stop}
        onTouchStart={stop}
      >
        <PrintPreviewHeader
          isLoading={preview.isLoading}
          canPrint={canPrint}
          printStatus={printStatus}
          onRefresh={handleRefresh}
          onPrint={onPrint}
          onClose={onClose}
        />
        <PrintPreviewContent
          pdfUrl={preview.pdfUrl}
          isLoading={preview.isLoading}
          error={preview.error}
          errorReason={preview.errorReason}
          isPdfReady={preview.isPdfReady}
          onPdfRendered={preview.handlePdfRendered}
          onRenderError={preview.handleRenderFailure}
        />
      </div>
    </div>
  )
}
