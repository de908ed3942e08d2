// Switches the page's watermark on and off and edits it. A working copy of the fields
// survives switching off, so switching on again brings the last values back.

import { useTranslation } from 'react-i18next'
import { validateFontSize, validateOpacity, type Watermark } from '../../foundation/model'
import { ColorPicker } from '../color'
import './panels.css'
import { formatDecimal } from '../../foundation/i18n/config'
import { UnprintableNote } from './UnprintableNote'
import { useTimedText, WatermarkNumberField } from './WatermarkNumberField'
import { useWorkingWatermark } from './useWorkingWatermark'

export { WATERMARK_NOTICE_MS } from './WatermarkNumberField'
export { WATERMARK_DEFAULTS } from './useWorkingWatermark'
export const WATERMARK_MIN_FONT_SIZE = 12
export const WATERMARK_MAX_FONT_SIZE = 120

export interface WatermarkEditorProps {
  watermark: Watermark | null
  onChange: (watermark: Watermark | null) => void
}

export function WatermarkEditor({ watermark, onChange }: WatermarkEditorProps) {
  const { t } = useTranslation()
  const { working, update, setField, fontText, setFontText, opacityText, setOpacityText } = useWorkingWatermark(
    watermark,
    onChange,
  )
  const fontError = useTimedText()
  const fontNotice = useTimedText()
  const opacityError = useTimedText()
  const opacityNotice = useTimedText()

  const { enabled, fields } = working

  return (
    <div className="watermark-editor">
      <div className="watermark-control watermark-toggle">
        <label className="watermark-checkbox-label">
          <input
            type="checkbox"
            id="watermark-enabled"
            checked={enabled}
            onChange={(event) => {
              const on = event.target.checked
              update((current) => (current.enabled === on ? current : { ...current, enabled: on }))
            }}
          />
          <span>{t('watermarkEditor.enableWatermark')}</span>
        </label>
      </div>

      {enabled && (
        <>
          <div className="watermark-control">
            <label htmlFor="watermark-text">{t('watermarkEditor.watermarkTextLabel')}</label>
            <input
              id="watermark-text"
              type="text"
              className="panel-input"
              placeholder={t('watermarkEditor.watermarkTextPlaceholder')}
              value={fields.text}
              onChange={(event) => setField('text', event.target.value)}
            />
            <UnprintableNote text={fields.text} />
          </div>

          <WatermarkNumberField
            id="watermark-font-size"
            label={`${t('watermarkEditor.fontSize')}: ${t('textEditor.points', { value: fields.font_size })}`}
            min={WATERMARK_MIN_FONT_SIZE}
            max={WATERMARK_MAX_FONT_SIZE}
            value={fields.font_size}
            text={fontText}
            onText={setFontText}
            onValue={(value) => setField('font_size', value)}
            clamp={(value) => validateFontSize(value, WATERMARK_MIN_FONT_SIZE, WATERMARK_MAX_FONT_SIZE)}
            notANumber={t('validation.fontSizeMustBeNumber')}
            clampedNotice={(size) => t('validation.valueClampedTo', { value: size, unit: 'pt' })}
            error={fontError}
            notice={fontNotice}
          />

          <div className="watermark-control">
            <ColorPicker
              label={t('watermarkEditor.color')}
              color={fields.color}
              onChange={(color) => setField('color', color)}
            />
          </div>

          <WatermarkNumberField
            id="watermark-opacity"
            label={`${t('watermarkEditor.opacity')}: ${t('common.percent', { value: Math.round(fields.opacity * 100) })}`}
            min={0}
            max={1}
            step={0.01}
            value={fields.opacity}
            text={opacityText}
            onText={setOpacityText}
            onValue={(value) => setField('opacity', value)}
            clamp={validateOpacity}
            notANumber={t('validation.opacityMustBeNumber')}
            clampedNotice={(opacity) => t('validation.valueClampedTo', { value: formatDecimal(opacity, 2), unit: '' })}
            error={opacityError}
            notice={opacityNotice}
          />

          <div className="watermark-control">
            <label htmlFor="watermark-angle">
              {t('watermarkEditor.angle')}: {fields.angle}°
            </label>
            <input
              id="watermark-angle"
              type="range"
              className="panel-range"
              min={0}
              max={360}
              step={1}
              value={fields.angle}
              onChange={(event) => {
                const value = Number(event.target.value)
                if (Number.isFinite(value) && value >= 0 && value <= 360) setField('angle', value)
              }}
            />
          </div>
        </>
      )}
    </div>
  )
}
