import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { QRPreviewState } from './useQRPreview'

interface QRPreviewSectionProps {
  preview: QRPreviewState
  id: (name: string) => string
}

/** The collapsible preview box; the preview is rendered whether or not it is expanded. */
export function QRPreviewSection({ preview, id }: QRPreviewSectionProps) {
  const { t } = useTranslation()
  const [expanded, setExpanded] = useState(false)
  return (
    <div className="qr-editor-section" role="group" aria-labelledby={id('preview-label')}>
      <div className="qr-preview-header">
        <div id={id('preview-label')} className="qr-editor-label">
          {t('qrEditor.preview', 'Preview')}
        </div>
        <button
          type="button"
          className="qr-preview-toggle"
          aria-expanded={expanded}
          aria-controls={id('preview-box')}
          aria-label={
            expanded
              ? t('qrEditor.collapsePreview', 'Hide the QR code preview')
              : t('qrEditor.expandPreview', 'Show the QR code preview')
          }
          onClick={() => setExpanded((value) => !value)}
        >
          <span className="qr-preview-arrow" aria-hidden="true">
            {expanded ? '▼' : '▶'}
          </span>{' '}
          {expanded ? t('qrEditor.collapse', 'Collapse') : t('qrEditor.expand', 'Expand')}
        </button>
      </div>
      {expanded && (
        <div id={id('preview-box')} className="qr-preview-box">
          {!preview.inShell ? (
            <p className="qr-editor-note" role="status">
              {t(
                'qrEditor.previewRequiresDesktop',
                'QR previews are only available in the desktop (Deskhost) app. Run Pagemint via Deskhost to generate QR previews.',
              )}
            </p>
          ) : preview.generating ? (
            <p className="qr-preview-generating" aria-live="polite">
              {t('qrEditor.generating', 'Generating...')}
            </p>
          ) : preview.error !== null ? (
            <div className="qr-editor-message qr-editor-message--error" role="alert">
              {preview.error}
            </div>
          ) : preview.url !== null ? (
            <img className="qr-preview-image" src={preview.url} alt={t('qrEditor.qrCodePreview', 'QR code preview')} />
          ) : (
            <p className="qr-editor-note">
              {t('qrEditor.enterTextToGeneratePreview', 'Enter text to generate a preview')}
            </p>
          )}
        </div>
      )}
    </div>
  )
}
