import { useTranslation } from 'react-i18next'

export interface PrintPreviewHeaderProps {
  isLoading: boolean
  canPrint: boolean
  printStatus: string | null
  onRefresh: () => void
  onPrint: () => void
  onClose: () => void
}

export function PrintPreviewHeader({ isLoading, canPrint, printStatus, onRefresh, onPrint, onClose }: PrintPreviewHeaderProps) {
  const { t } = useTranslation()
  return (
    <div className="print-preview-header">
      <div className="print-preview-header-row">
        <h2 id="print-preview-title">{t('printPreview.printPreview')}</h2>
        <div className="print-preview-actions">
          <button
            type="button"
            className="refresh-button"
            onClick={onRefresh}
            disabled={isLoading}
            aria-busy={isLoading}
            aria-label={t('printPreview.refreshAria')}
          >
            {t('printPreview.refresh')}
          </button>
          <button
            type="button"
            className="print-button"
            onClick={onPrint}
            disabled={!canPrint}
            aria-label={t('printPreview.printAria')}
          >
            {t('printPreview.print')}
          </button>
          <button type="button" className="close-button" onClick={onClose} aria-label={t('printPreview.closeAria')}>
            {t('printPreview.close')}
          </button>
        </div>
      </div>
      {printStatus ? (
        <p className="print-preview-status" role="status" aria-live="polite">
          {printStatus}
        </p>
      ) : null}
    </div>
  )
}
