import { useEffect, useMemo, useRef, type ClipboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { getQRCodeMaxLength } from '../../foundation/model/validation'
import { focusIsOnCanvas } from '../panels/shared'
import { limitData } from './options'
import { getPresetURLSets } from './presetUrls'
import type { QRSectionProps } from './section'
import { useTimedText } from './useTimedText'

interface QRDataSectionProps extends QRSectionProps {
  /** The shown element's id: a new one moves the focus to the data field. */
  elementId: string | null
}

/** The data field with its quick-insert links, length counter and truncation message. */
export function QRDataSection({ shown, edit, id, elementId }: QRDataSectionProps) {
  const { t, i18n } = useTranslation()
  const [truncation, showTruncation, clearTruncation] = useTimedText()
  const capacity = getQRCodeMaxLength(shown.errorCorrection)

  const dataField = useRef<HTMLInputElement>(null)
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (!focusIsOnCanvas()) dataField.current?.focus()
    })
    return () => cancelAnimationFrame(frame)
  }, [elementId])

  const changeData = (text: string) =>
    edit((current) => {
      const change = limitData(text, current.errorCorrection)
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
      return { ...current, data: change.data }
    })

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

  const presetSets = useMemo(() => getPresetURLSets(i18n.language, (key, values) => t(key, values ?? {})), [i18n.language, t])
  const overNinety = shown.data.length > capacity * 0.9

  return (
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
  )
}
