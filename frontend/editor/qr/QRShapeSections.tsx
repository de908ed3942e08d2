import { useTranslation } from 'react-i18next'
import {
  CORNER_STYLE_OPTIONS,
  ERROR_CORRECTION_OPTIONS,
  SHAPE_OPTIONS,
  normalizeLevel,
  normalizeShape,
  type LabelledOption,
} from './options'
import type { QREdit } from './section'
import type { QROptions } from '../../foundation/model/types'

interface QRShapeSectionsProps {
  shown: QROptions
  edit: QREdit
}

/** The error-correction level, the module shape and the finder-pattern corner style. */
export function QRShapeSections({ shown, edit }: QRShapeSectionsProps) {
  const { t } = useTranslation()
  const label = (o: LabelledOption) => t(o.labelKey, o.fallback)
  return (
    <>
      <SelectSection
        id="qr-error-correction"
        title={t('qrEditor.errorCorrection', 'Error Correction')}
        value={normalizeLevel(shown.errorCorrection)}
        options={ERROR_CORRECTION_OPTIONS}
        label={label}
        onChange={(value) => edit((current) => ({ ...current, errorCorrection: normalizeLevel(value) }))}
      />
      <SelectSection
        id="qr-shape"
        title={t('qrEditor.shape', 'Shape')}
        value={normalizeShape(shown.shape)}
        options={SHAPE_OPTIONS}
        label={label}
        onChange={(value) => edit((current) => ({ ...current, shape: normalizeShape(value) }))}
      />
      <SelectSection
        id="qr-corner-style"
        title={t('qrEditor.cornerStyle', 'Corner Style')}
        value={shown.cornerStyle ?? 'square'}
        options={CORNER_STYLE_OPTIONS}
        label={label}
        onChange={(value) => edit((current) => ({ ...current, cornerStyle: value }))}
      />
    </>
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
