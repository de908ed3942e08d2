import { useTranslation } from 'react-i18next'
import { PdfPageView } from './PdfPageView'

export interface PrintPreviewContentProps {
  pdfUrl: string | null
  isLoading: boolean
  error: string | null
  /** Shown under the error, when there is one. */
  errorReason?: string | null
  isPdfReady: boolean
  onPdfRendered: (url: string) => void
  onRenderError: (url: string, message: string) => void
}

export function PrintPreviewContent({
  pdfUrl,
  isLoading,
  error,
  errorReason,
  isPdfReady,
  onPdfRendered,
  onRenderError,
}: PrintPreviewContentProps) {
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
        {errorReason ? (
          <span className="error-message__reason" dir="auto">
            {errorReason}
          </span>
        ) : null}
      </div>
    )
  }
  // During a reload the last drawing stays underneath, transparent, until the new page is drawn.
  const page =
    pdfUrl && !error ? (
      <PdfPageView
        pdfUrl={pdfUrl}
        isReady={isPdfReady}
        title={t('printPreview.pdfPreview')}
        onRendered={onPdfRendered}
        onRenderError={onRenderError}
      />
    ) : null
  return (
    <div className="print-preview-content">
      {message}
      {page}
    </div>
  )
}
