import { useEffect, useId, useMemo, useRef, useState, type ChangeEvent, type ClipboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { vectorizeLogo } from '../../foundation/bridge/qr'
import type { QROptions, RgbColor, StoredQRElement } from '../../foundation/model/types'
import { getQRCodeMaxLength } from '../../foundation/model/validation'
import { ColorPicker } from '../color'
import { useElementActions, useElementSelectionState, useQRCodeElements } from '../context'
import {
  CORNER_STYLE_OPTIONS,
  DEFAULT_LOGO_SIZE_RATIO,
  ERROR_CORRECTION_OPTIONS,
  GRADIENT_DIRECTION_OPTIONS,
  LOGO_ACCEPT,
  MAX_LOGO_FILE_SIZE_BYTES,
  SHAPE_OPTIONS,
  cutLabel,
  gradientEnds,
  limitData,
  logoRatioFromSlider,
  logoSizeWarning,
  logoSliderMax,
  megabytes,
  normalizeLevel,
  normalizeShape,
  SIZE_SLIDER_STEP,
  sliderSize,
  parseTransparency,
  shownOptions,
  withBackground,
  withColorMode,
  withGradientEdit,
  withLogo,
  withRasterLogo,
  withVectorLogo,
  withoutLogo,
  type LabelledOption,
} from './options'
import { getPresetURLSets } from './presetUrls'
import { resizeImageIfNeeded } from './resize'
import { useQRPreview } from './useQRPreview'
import { logoFitNotes } from './logoFit'
import { useTimedText } from './useTimedText'
import { focusIsOnCanvas } from '../panels/shared'
import './QRCodeEditor.css'

export interface QRCodeEditorProps {
  /** The selected QR element, or null. */
  element: StoredQRElement | null
  /** Takes the whole new working options. */
  onChange: (options: QROptions) => void
}

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : typeof failure === 'string' ? failure : ''
}

export function QRCodeEditor({ element, onChange }: QRCodeEditorProps) {
  const qrCodeElements = useQRCodeElements()
  if (qrCodeElements.length === 0) return <NoQRCodes />
  return <QRCodeEditorBody element={element} onChange={onChange} />
}

function NoQRCodes() {
  const { t } = useTranslation()
  return (
    <div className="qr-editor">
      <p className="qr-editor-empty">
        {t('qrEditor.noQRCodesAvailable', 'No QR codes available. Add a QR code element to begin editing.')}
      </p>
    </div>
  )
}

function QRCodeEditorBody({ element, onChange }: QRCodeEditorProps) {
  const { t, i18n } = useTranslation()
  const qrCodeElements = useQRCodeElements()
  const { selectedQRIndex } = useElementSelectionState()
  const { selectQR } = useElementActions()
  const ids = useId()
  const id = (name: string) => `${ids}-${name}`

  const shown = useMemo(
    () => shownOptions(element),
    // Keyed on the options, so moving the element on the canvas does not start a new preview.
    [element?.id, element?.options],
  )
  const latest = useRef(shown)
  latest.current = shown
  const elementRef = useRef(element)
  elementRef.current = element
  const mounted = useRef(true)
  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
    }
  }, [])

  const emit = (next: QROptions) => {
    onChange(next)
  }

  const [truncation, showTruncation, clearTruncation] = useTimedText()
  const [logoMessage, showLogoMessage, clearLogoMessage] = useTimedText()
  const [vectorError, showVectorError] = useTimedText()
  const [vectorizing, setVectorizing] = useState(false)
  const [expanded, setExpanded] = useState(false)
  const preview = useQRPreview(shown)

  const dataField = useRef<HTMLInputElement>(null)
  const logoInput = useRef<HTMLInputElement>(null)
  const elementId = element?.id ?? null
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (!focusIsOnCanvas()) dataField.current?.focus()
    })
    return () => cancelAnimationFrame(frame)
  }, [elementId])

  const level = shown.errorCorrection
  const capacity = getQRCodeMaxLength(level)
  const defaultLabel = t('qrEditor.defaultLabel', 'QR Code')
  const hasLogo = shown.logoData !== undefined && shown.logoData !== null && shown.logoData.length > 0
  const ratio = shown.logoSizeRatio ?? DEFAULT_LOGO_SIZE_RATIO
  const ownData = () => elementRef.current?.options.data ?? latest.current.data ?? ''
  const label = (o: LabelledOption) => t(o.labelKey, o.fallback)

  const changeData = (text: string) => {
    const change = limitData(text, latest.current.errorCorrection)
    if (change.truncatedTo !== null) {
      showTruncation(
        t('qrEditor.dataExceedsMaxLength', {
          max: change.truncatedTo,
          count: change.truncatedTo,
          defaultValue: 'QR code data exceeds maximum length of {{max}} characters. Truncated.',
        }),
      )
    } else {
      clearTruncation()
    }
    emit({ ...latest.current, data: change.data })
  }

  // The field's length limit would cut a paste silently; cut it here so the user is told.
  const pasteData = (event: ClipboardEvent<HTMLInputElement>) => {
    const pasted = event.clipboardData.getData('text')
    const field = event.currentTarget
    const start = field.selectionStart ?? field.value.length
    const end = field.selectionEnd ?? field.value.length
    const result = field.value.slice(0, start) + pasted + field.value.slice(end)
    if (result.length <= capacity) return
    event.preventDefault()
    changeData(result)
  }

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
        emit(withoutLogo(latest.current, false))
        return
      }
      emit(withLogo(latest.current, bytes, ownData()))
    } catch (failure) {
      if (!mounted.current) return
      const message = t('qrEditor.failedToLoadLogo', 'Failed to load logo file')
      showLogoMessage(message)
      console.error(message, failure)
      input.value = ''
    }
  }

  const chooseMode = (mode: 'solid' | 'gradient') => {
    const next = withColorMode(latest.current, mode)
    if (next !== latest.current) emit(next)
  }

  const removeLogo = () => {
    emit({ ...withoutLogo(latest.current, true), data: ownData() })
    if (logoInput.current) logoInput.current.value = ''
    clearLogoMessage()
  }

  const vectorize = async () => {
    const logo = latest.current.logoData
    if (vectorizing || !logo || logo.length === 0 || latest.current.logoVectorized) return
    const forElement = elementRef.current?.id
    setVectorizing(true)
    try {
      const svg = await vectorizeLogo(logo)
      if (mounted.current && elementRef.current?.id === forElement) emit(withVectorLogo(latest.current, svg))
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

  const presetSets = useMemo(() => getPresetURLSets(i18n.language, (key, values) => t(key, values ?? {})), [i18n.language, t])
  const [startColor, endColor] = gradientEnds(shown)
  const overNinety = shown.data.length > capacity * 0.9
  const sizeWarning = hasLogo ? logoSizeWarning(ratio, level) : null

  return (
    <div className="qr-editor">
      {qrCodeElements.length >= 2 && (
        <div className="qr-editor-section" role="group" aria-labelledby={id('select-label')}>
          <label id={id('select-label')} className="qr-editor-label" htmlFor="qr-select">
            {t('qrEditor.selectQRCode', 'Select a QR code to edit')}
          </label>
          <select
            id="qr-select"
            className="qr-editor-select"
            value={selectedQRIndex ?? ''}
            onChange={(event) => {
              const index = Number(event.target.value)
              if (Number.isInteger(index) && index >= 0 && index < qrCodeElements.length) selectQR(index)
            }}
          >
            {selectedQRIndex === null && <option value="" disabled />}
            {qrCodeElements.map((qr, index) => (
              <option key={qr.id} value={index}>
                {cutLabel(qr.options.data || `${defaultLabel} ${index + 1}`, 50)}
              </option>
            ))}
          </select>
          <p className="qr-editor-editing">
            {t('qrEditor.editing', 'Editing')}: {cutLabel(element?.options.data || defaultLabel, 40)}
          </p>
        </div>
      )}

      <div className="qr-editor-section" role="group" aria-labelledby={id('data-label')}>
        <label id={id('data-label')} className="qr-editor-label" htmlFor="qr-data">
          {t('qrEditor.urlOrText', 'URL or Text')}
        </label>
        <details className="qr-quick-insert">
          <summary>
            {t('qrEditor.quickInsert', 'Quick Insert')}: {t('qrEditor.presetUrls', 'Preset Links')}
          </summary>
          {presetSets.map((category) => (
            <div key={category.title} className="qr-quick-insert-category">
              <div className="qr-quick-insert-title">{category.title}</div>
              <div className="qr-quick-insert-links">
                {category.links.map((link) => (
                  <button
                    key={link.url}
                    type="button"
                    className="qr-quick-insert-link"
                    title={link.description || link.label}
                    onClick={() => changeData(link.url)}
                  >
                    {link.label}
                  </button>
                ))}
              </div>
            </div>
          ))}
        </details>
        <input
          ref={dataField}
          id="qr-data"
          className="qr-editor-input"
          type="text"
          value={shown.data}
          maxLength={capacity}
          placeholder={t('qrEditor.enterUrlOrText', 'Enter a URL or text')}
          onChange={(event) => changeData(event.target.value)}
          onPaste={pasteData}
        />
        <div className="qr-data-counter">
          {t('qrEditor.dataLength', {
            current: shown.data.length,
            max: capacity,
            count: capacity,
            defaultValue: 'QR code data length: {{current}}/{{max}} characters',
          })}
          {overNinety && (
            <span className="qr-data-warning"> {t('qrEditor.dataApproachingLimitSuffix', '(approaching limit)')}</span>
          )}
        </div>
        {truncation !== null && (
          <div className="qr-editor-message qr-editor-message--error" role="alert">
            {truncation}
          </div>
        )}
      </div>

      <div className="qr-editor-section" role="group" aria-labelledby={id('size-label')}>
        <label id={id('size-label')} className="qr-editor-label" htmlFor="qr-size">
          {t('qrEditor.size', { value: shown.size, defaultValue: 'Size: {{value}}px' })}
        </label>
        <input
          id="qr-size"
          className="qr-editor-slider"
          type="range"
          min={50}
          max={500}
          step={shown.size % SIZE_SLIDER_STEP === 0 ? SIZE_SLIDER_STEP : 1}
          value={shown.size}
          onChange={(event) => {
            const size = sliderSize(event.target.value, latest.current.size)
            if (size !== null && size !== latest.current.size) emit({ ...latest.current, size })
          }}
        />
      </div>

      <div className="qr-editor-section" role="group" aria-labelledby={id('mode-label')}>
        <div id={id('mode-label')} className="qr-editor-label">
          {t('qrEditor.colorStyle', 'Color Style')}
        </div>
        <div className="qr-mode-group" role="radiogroup" aria-labelledby={id('mode-label')}>
          {(['solid', 'gradient'] as const).map((mode) => (
            <button
              key={mode}
              type="button"
              role="radio"
              aria-checked={shown.colorMode === mode}
              tabIndex={shown.colorMode === mode ? 0 : -1}
              className={`qr-mode-button${shown.colorMode === mode ? ' active' : ''}`}
              onClick={() => chooseMode(mode)}
              onKeyDown={(event) => {
                if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(event.key)) return
                event.preventDefault()
                const other = mode === 'solid' ? 'gradient' : 'solid'
                chooseMode(other)
                const group = event.currentTarget.parentElement
                group?.querySelector<HTMLButtonElement>(`[data-mode="${other}"]`)?.focus()
              }}
              data-mode={mode}
            >
              {mode === 'solid' ? t('qrEditor.solid', 'Solid') : t('qrEditor.gradient', 'Gradient')}
            </button>
          ))}
        </div>
      </div>

      {shown.colorMode === 'gradient' ? (
        <div className="qr-editor-section" role="group" aria-label={t('qrEditor.gradient', 'Gradient')}>
          <ColorPicker
            label={t('qrEditor.gradientStart', 'Gradient Start')}
            color={startColor}
            onChange={(color: RgbColor) => emit(withGradientEdit(latest.current, { startColor: color }))}
          />
          <ColorPicker
            label={t('qrEditor.gradientEnd', 'Gradient End')}
            color={endColor}
            onChange={(color: RgbColor) => emit(withGradientEdit(latest.current, { endColor: color }))}
          />
          <label className="qr-editor-label" htmlFor="qr-gradient-direction">
            {t('qrEditor.gradientDirection', 'Gradient Direction')}
          </label>
          <select
            id="qr-gradient-direction"
            className="qr-editor-select"
            value={shown.gradient?.direction ?? 'diagonal'}
            onChange={(event) => {
              const direction = GRADIENT_DIRECTION_OPTIONS.find((o) => o.value === event.target.value)?.value
              if (direction) emit(withGradientEdit(latest.current, { direction }))
            }}
          >
            {GRADIENT_DIRECTION_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {label(o)}
              </option>
            ))}
          </select>
        </div>
      ) : (
        <div className="qr-editor-section" role="group" aria-label={t('qrEditor.foregroundColor', 'Foreground Color')}>
          <ColorPicker
            label={t('qrEditor.foregroundColor', 'Foreground Color')}
            color={shown.foregroundColor}
            colorType="foreground"
            backgroundColor={shown.backgroundColor}
            onChange={(color: RgbColor) => emit({ ...latest.current, foregroundColor: color })}
          />
        </div>
      )}

      <div className="qr-editor-section" role="group" aria-label={t('qrEditor.backgroundColor', 'Background Color')}>
        <ColorPicker
          label={t('qrEditor.backgroundColor', 'Background Color')}
          color={shown.backgroundColor}
          colorType="background"
          onChange={(color: RgbColor) => emit(withBackground(latest.current, color))}
        />
      </div>

      <div className="qr-editor-section" role="group" aria-labelledby={id('transparency-label')}>
        <label id={id('transparency-label')} className="qr-editor-label" htmlFor="qr-transparency">
          {t('qrEditor.transparency', 'Transparency')}: {shown.transparency ?? 0}%
        </label>
        <input
          id="qr-transparency"
          className="qr-editor-slider"
          type="range"
          min={0}
          max={100}
          step={1}
          value={shown.transparency ?? 0}
          onChange={(event) => emit({ ...latest.current, transparency: parseTransparency(event.target.value) })}
        />
        <div className="qr-editor-row">
          <button type="button" className="qr-editor-button" onClick={() => emit({ ...latest.current, transparency: 0 })}>
            {t('qrEditor.opaque', 'Opaque')}
          </button>
          <button
            type="button"
            className="qr-editor-button"
            onClick={() => emit({ ...latest.current, transparency: 100 })}
          >
            {t('qrEditor.transparent', 'Transparent')}
          </button>
        </div>
      </div>

      <SelectSection
        id="qr-error-correction"
        title={t('qrEditor.errorCorrection', 'Error Correction')}
        value={normalizeLevel(level)}
        options={ERROR_CORRECTION_OPTIONS}
        label={label}
        onChange={(value) => emit({ ...latest.current, errorCorrection: normalizeLevel(value) })}
      />
      <SelectSection
        id="qr-shape"
        title={t('qrEditor.shape', 'Shape')}
        value={normalizeShape(shown.shape)}
        options={SHAPE_OPTIONS}
        label={label}
        onChange={(value) => emit({ ...latest.current, shape: normalizeShape(value) })}
      />
      <SelectSection
        id="qr-corner-style"
        title={t('qrEditor.cornerStyle', 'Corner Style')}
        value={shown.cornerStyle ?? 'square'}
        options={CORNER_STYLE_OPTIONS}
        label={label}
        onChange={(value) => emit({ ...latest.current, cornerStyle: value })}
      />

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
              onChange={(event) => emit({ ...latest.current, logoSizeRatio: logoRatioFromSlider(event.target.value, level) })}
            />
            {logoFitNotes(preview.logoFit, ratio, level).map((note) => (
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
        <div className="qr-editor-section" role="group" aria-labelledby={id('format-label')}>
          {/* The table's state texts already read "Logo Format: ..."; one line carries both. */}
          <div id={id('format-label')} className="qr-editor-label">
            {shown.logoVectorized
              ? t('qrEditor.logoVectorized', 'Vector')
              : t('qrEditor.logoRaster', 'Raster')}
          </div>
          {shown.logoVectorized ? (
            <button
              type="button"
              className="qr-editor-button qr-editor-button--wide"
              onClick={() => emit(withRasterLogo(latest.current))}
            >
              {t('qrEditor.revertToRaster', 'Revert to Raster')}
            </button>
          ) : (
            <>
              <button
                type="button"
                className="qr-editor-button qr-editor-button--wide"
                disabled={vectorizing}
                onClick={() => void vectorize()}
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
      )}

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
    </div>
  )
}

interface SelectSectionProps {
  id: string
  title: string
  value: string
  options: readonly LabelledOption[]
  label: (option: LabelledOption) => string
  onChange: (value: string) => void
}

function SelectSection({ id, title, value, options, label, onChange }: SelectSectionProps) {
  const labelId = `${id}-label`
  return (
    <div className="qr-editor-section" role="group" aria-labelledby={labelId}>
      <label id={labelId} className="qr-editor-label" htmlFor={id}>
        {title}
      </label>
      <select id={id} className="qr-editor-select" value={value} onChange={(event) => onChange(event.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {label(o)}
          </option>
        ))}
      </select>
    </div>
  )
}
