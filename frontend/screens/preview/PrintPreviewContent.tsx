import type { RefObject } from 'react'
import { useTranslation } from 'react-i18next'

export interface PrintPreviewContentProps {
  pdfUrl: string | null
  isLoading: boolean
  error: string | null
  isPdfReady: boolean
  onIframeLoad: () => void
  iframeRef: RefObject<HTMLIFrameElement | null>
}

export function PrintPreviewContent({ pdfUrl, isLoading, error, isPdfReady, onIframeLoad, iframeRef }: PrintPreviewContentProps) {
  const { t } = useTranslation()
  let message = null
  if (isLoading) {
    message = (
      <div className="loading-message" aria-busy="true" aria-live="polite">
        {t('printPreview.generatingPreview')}
      </div>
    )
  } else if (error) {
    message = (
      <div className="error-message" role="alert" aria-live="assertive" aria-atomic="true">
        {error}
      </div>
    )
  }
  // During a reload the last frame stays underneath, transparent, until the new PDF has loaded.
  const frame =
    pdfUrl && !error ? (
      <iframe
        ref={iframeRef}
        className={`pdf-preview-frame${isPdfReady ? ' pdf-preview-frame--ready' : ''}`}
        src={pdfUrl}
        title={t('printPreview.pdfPreview')}
        onLoad={onIframeLoad}
        aria-busy={!isPdfReady}
      />
    ) : null
  return (
    <div className="print-preview-content">
      {message}
      {frame}
    </div>
  )
}
