import { useId, useMemo, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import type { QROptions, StoredQRElement } from '../../foundation/model/types'
import { useQRCodeElements } from '../context'
import { shownOptions } from './options'
import { QRColorSections } from './QRColorSections'
import { QRDataSection } from './QRDataSection'
import { QRLogoSections } from './QRLogoSections'
import { QRPickerSection } from './QRPickerSection'
import { QRPreviewSection } from './QRPreviewSection'
import { QRShapeSections } from './QRShapeSections'
import { QRSizeSection } from './QRSizeSection'
import type { QREdit } from './section'
import { useQRPreview } from './useQRPreview'
import './QRCodeEditor.css'

export interface QRCodeEditorProps {
  /** The selected QR element, or null. */
  element: StoredQRElement | null
  /** Takes the whole new working options. */
  onChange: (options: QROptions) => void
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
  const qrCodeElements = useQRCodeElements()
  const ids = useId()
  const id = (name: string) => `${ids}-${name}`

  const shown = useMemo(
    () => shownOptions(element),
    // Keyed on the options, so moving the element on the canvas does not start a new preview.
    [element?.id, element?.options],
  )
  // Handlers that finish after an await change the options shown by then, not those they began with.
  const latest = useRef(shown)
  latest.current = shown
  const edit: QREdit = (change) => {
    const next = change(latest.current)
    if (next !== null) onChange(next)
  }
  const preview = useQRPreview(shown)
  const sections = { shown, edit, id }

  return (
    <div className="qr-editor">
      {qrCodeElements.length >= 2 && <QRPickerSection element={element} qrCodeElements={qrCodeElements} id={id} />}
      <QRDataSection {...sections} elementId={element?.id ?? null} />
      <QRSizeSection {...sections} />
      <QRColorSections {...sections} />
      <QRShapeSections shown={shown} edit={edit} />
      <QRLogoSections {...sections} element={element} logoFit={preview.logoFit} />
      <QRPreviewSection preview={preview} id={id} />
    </div>
  )
}
