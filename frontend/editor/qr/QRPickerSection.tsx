import { useTranslation } from 'react-i18next'
import type { StoredQRElement } from '../../foundation/model/types'
import { useElementActions, useElementSelectionState } from '../context'
import { cutLabel } from './options'

interface QRPickerSectionProps {
  element: StoredQRElement | null
  qrCodeElements: readonly StoredQRElement[]
  id: (name: string) => string
}

/** The list that chooses which of several QR codes the panel edits. */
export function QRPickerSection({ element, qrCodeElements, id }: QRPickerSectionProps) {
  const { t } = useTranslation()
  const { selectedQRIndex } = useElementSelectionState()
  const { selectQR } = useElementActions()
  const defaultLabel = t('qrEditor.defaultLabel', 'QR Code')
  return (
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
  )
}
