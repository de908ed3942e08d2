import { useEffect, useRef, useState, type ChangeEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { vectorizeLogo } from '../../foundation/bridge/qr'
import type { QROptions, StoredQRElement } from '../../foundation/model/types'
import { logoFitNotes, type LogoFit } from './logoFit'
import {
  DEFAULT_LOGO_SIZE_RATIO,
  LOGO_ACCEPT,
  MAX_LOGO_FILE_SIZE_BYTES,
  logoRatioFromSlider,
  logoSizeWarning,
  logoSliderMax,
  megabytes,
  withLogo,
  withRasterLogo,
  withVectorLogo,
  withoutLogo,
} from './options'
import { resizeImageIfNeeded } from './resize'
import type { QRSectionProps } from './section'
import { useTimedText } from './useTimedText'

interface QRLogoSectionsProps extends QRSectionProps {
  /** The selected element, whose data a logo change keeps. */
  element: StoredQRElement | null
  /** What the latest preview found about the logo's fit. */
  logoFit: LogoFit | null
}

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : ''
}

/** The logo's upload, removal and size, and its raster or vector form. */
export function QRLogoSections({ shown, edit, id, element, logoFit }: QRLogoSectionsProps) {
  const { t } = useTranslation()
  const elementRef = useRef(element)
  elementRef.current = element
  const mounted = useRef(true)
  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
    }
  }, [])

  const [logoMessage, showLogoMessage, clearLogoMessage] = useTimedText()
  const [vectorError, showVectorError] = useTimedText()
  const [vectorizing, setVectorizing] = useState(false)
  const logoInput = useRef<HTMLInputElement>(null)

  const level = shown.errorCorrection
  const hasLogo = shown.logoData !== undefined && shown.logoData !== null && shown.logoData.length > 0
  const ratio = shown.logoSizeRatio ?? DEFAULT_LOGO_SIZE_RATIO
  const sizeWarning = hasLogo ? logoSizeWarning(ratio, level) : null
  const ownData = (current: QROptions) => elementRef.current?.options.data ?? current.data ?? ''

  const chooseLogo = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget
    const file = input.files?.[0]
    const forElement = elementRef.current?.id
    clearLogoMessage()
    // A cancelled dialog empties the input; the logo already chosen stays.
    if (!file) return
    try {
      const bytes = await resizeImageIfNeeded(new Uint8Array(await file.arrayBuffer()))
      if (!mounted.current || elementRef.current?.id !== forElement) return
      if (bytes.length > MAX_LOGO_FILE_SIZE_BYTES) {
        const message = t('qrEditor.fileSizeExceeds', {
          fileSize: megabytes(bytes.length),
          maxSize: megabytes(MAX_LOGO_FILE_SIZE_BYTES),
          defaultValue:
            'File size ({{fileSize}}MB) exceeds maximum allowed size of {{maxSize}}MB. Please choose a smaller file.',
        })
        showLogoMessage(message)
        console.error('File size validation failed after resize:', message)
        input.value = ''
        edit((current) => withoutLogo(current, false))
        return
      }
      edit((current) => withLogo(current, bytes, ownData(current)))
    } catch (failure) {
      if (!mounted.current) return
      const message = t('qrEditor.failedToLoadLogo', 'Failed to load logo file')
      showLogoMessage(message)
      console.error(message, failure)
      input.value = ''
    }
  }

  const removeLogo = () => {
    edit((current) => ({ ...withoutLogo(current, true), data: ownData(current) }))
    if (logoInput.current) logoInput.current.value = ''
    clearLogoMessage()
  }

  const vectorize = async () => {
    const logo = shown.logoData
    if (vectorizing || !logo || logo.length === 0 || shown.logoVectorized) return
    const forElement = elementRef.current?.id
    setVectorizing(true)
    try {
      const svg = await vectorizeLogo(logo)
      if (mounted.current && elementRef.current?.id === forElement) edit((current) => withVectorLogo(current, svg))
    } catch (failure) {
      if (!mounted.current) return
      showVectorError(
        messageOf(failure) ||
          t('qrEditor.vectorizeFailed', { error: String(failure), defaultValue: 'Failed to vectorize logo: {{error}}' }),
      )
      console.error('Vectorization failed:', failure)
    } finally {
      if (mounted.current) setVectorizing(false)
    }
  }

  return (
    <>
      <div className="qr-editor-section" role="group" aria-labelledby={id('logo-label')}>
        <div id={id('logo-label')} className="qr-editor-label">
          {t('qrEditor.logo', 'Logo')}
        </div>
        <input
          ref={logoInput}
          id="qr-logo"
          type="file"
          accept={LOGO_ACCEPT}
          hidden
          onChange={(event) => void chooseLogo(event)}
        />
        <div className="qr-editor-row">
          <button type="button" className="qr-editor-button" onClick={() => logoInput.current?.click()}>
            {hasLogo ? t('qrEditor.changeLogo', 'Change Logo') : t('qrEditor.uploadLogo', 'Upload Logo')}
          </button>
          {hasLogo && (
            <button type="button" className="qr-editor-button qr-editor-button--danger" onClick={removeLogo}>
              {t('qrEditor.removeLogo', 'Remove Logo')}
            </button>
          )}
        </div>
        {logoMessage !== null && (
          <div className="qr-editor-message qr-editor-message--error" role="alert">
            {logoMessage}
          </div>
        )}
        {hasLogo && (
          <>
            <p className="qr-editor-note" role="note">
              {t(
                'qrEditor.logoTransparencyHint',
                'For best results use a PNG with a transparent background so only the logo shape appears on the QR (no white or coloured box).',
              )}
            </p>
            <label className="qr-editor-label" htmlFor="qr-logo-size">
              {t('qrEditor.logoSize', { value: Math.round(ratio * 100), defaultValue: 'Logo Size: {{value}}%' })}
            </label>
            <input
              id="qr-logo-size"
              className="qr-editor-slider"
              type="range"
              min={10}
              max={logoSliderMax(level)}
              step={1}
              value={Math.round(ratio * 100)}
              onChange={(event) => {
                const text = event.target.value
                edit((current) => ({ ...current, logoSizeRatio: logoRatioFromSlider(text, level) }))
              }}
            />
            {logoFitNotes(logoFit, ratio, level).map((note) => (
              <p key={note.key} className="qr-editor-note" role="note">
                {t(note.key, { ...note.values, defaultValue: note.defaultValue })}
              </p>
            ))}
            {sizeWarning !== null && (
              <div className="qr-editor-message qr-editor-message--warning" role="alert">
                {sizeWarning}
              </div>
            )}
          </>
        )}
      </div>

      {hasLogo && (
        <QRLogoFormatSection
          vectorized={shown.logoVectorized === true}
          vectorizing={vectorizing}
          vectorError={vectorError}
          onVectorize={() => void vectorize()}
          onRevert={() => edit((current) => withRasterLogo(current))}
          id={id}
        />
      )}
    </>
  )
}

interface QRLogoFormatSectionProps {
  vectorized: boolean
  vectorizing: boolean
  vectorError: string | null
  onVectorize: () => void
  onRevert: () => void
  id: (name: string) => string
}

/** Whether the logo is drawn from its picture or its traced vector form, and the switch between them. */
function QRLogoFormatSection({ vectorized, vectorizing, vectorError, onVectorize, onRevert, id }: QRLogoFormatSectionProps) {
  const { t } = useTranslation()
  return (
    <div className="qr-editor-section" role="group" aria-labelledby={id('format-label')}>
      {/* The table's state texts already read "Logo Format: ..."; one line carries both. */}
      <div id={id('format-label')} className="qr-editor-label">
        {vectorized ? t('qrEditor.logoVectorized', 'Vector') : t('qrEditor.logoRaster', 'Raster')}
      </div>
      {vectorized ? (
        <button type="button" className="qr-editor-button qr-editor-button--wide" onClick={onRevert}>
          {t('qrEditor.revertToRaster', 'Revert to Raster')}
        </button>
      ) : (
        <>
          <button
            type="button"
            className="qr-editor-button qr-editor-button--wide"
            disabled={vectorizing}
            onClick={onVectorize}
          >
            {vectorizing ? t('qrEditor.vectorizing', 'Vectorizing...') : t('qrEditor.vectorizeLogo', 'Vectorize Logo')}
          </button>
          {vectorError !== null && (
            <div className="qr-editor-message qr-editor-message--error" role="alert">
              {vectorError}
            </div>
          )}
          <p className="qr-editor-note">
            {t(
              'qrEditor.vectorLogoInfo',
              'Vector logos scale perfectly, allowing larger sizes while maintaining QR code readability.',
            )}
          </p>
        </>
      )}
    </div>
  )
}
