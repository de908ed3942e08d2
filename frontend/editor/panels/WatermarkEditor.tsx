// Switches the page's watermark on and off and edits it. A working copy of the fields
// survives switching off, so switching on again brings the last values back.

import { useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { validateFontSize, validateOpacity, type RgbColor, type Watermark } from '../../foundation/model'
import { ColorPicker } from '../color'
import './panels.css'
import { formatDecimal } from '../../foundation/i18n/config'
import { UnprintableNote } from './UnprintableNote'
import { fieldText } from './textRules'
import { useTimedText, WatermarkNumberField } from './WatermarkNumberField'

export { WATERMARK_NOTICE_MS } from './WatermarkNumberField'
export const WATERMARK_MIN_FONT_SIZE = 12
export const WATERMARK_MAX_FONT_SIZE = 120
export const WATERMARK_DEFAULTS = Object.freeze({
  font_size: 48,
  color: [128, 128, 128] as RgbColor,
  opacity: 0.3,
  angle: 45,
})

export interface WatermarkEditorProps {
  watermark: Watermark | null
  onChange: (watermark: Watermark | null) => void
}

interface Working {
  enabled: boolean
  fields: Watermark
}

function fieldsFrom(watermark: Partial<Watermark> | null | undefined, defaultText: string): Watermark {
  return {
    text: watermark?.text ?? defaultText,
    font_size: watermark?.font_size ?? WATERMARK_DEFAULTS.font_size,
    color: watermark?.color ? ([...watermark.color] as RgbColor) : ([...WATERMARK_DEFAULTS.color] as RgbColor),
    opacity: watermark?.opacity ?? WATERMARK_DEFAULTS.opacity,
    angle: watermark?.angle ?? WATERMARK_DEFAULTS.angle,
  }
}

function sameFields(a: Watermark, b: Watermark): boolean {
  return (
    a.text === b.text &&
    a.font_size === b.font_size &&
    a.opacity === b.opacity &&
    a.angle === b.angle &&
    a.color.length === b.color.length &&
    a.color.every((component, i) => component === b.color[i])
  )
}

export function WatermarkEditor({ watermark, onChange }: WatermarkEditorProps) {
  const { t } = useTranslation()
  const [working, setWorking] = useState<Working>(() => ({
    enabled: watermark !== null,
    fields: fieldsFrom(watermark, t('watermarkEditor.defaultText')),
  }))
  const [fontText, setFontText] = useState(fieldText(working.fields.font_size))
  const [opacityText, setOpacityText] = useState(fieldText(working.fields.opacity))
  const fontError = useTimedText()
  const fontNotice = useTimedText()
  const opacityError = useTimedText()
  const opacityNotice = useTimedText()
  // The latest working state, so two changes before a render both build on the earlier one.
  const workingRef = useRef(working)
  // The record last reported; when it comes back as the property, there is nothing to fill.
  const reported = useRef<Watermark | null | undefined>(undefined)

  // A new property value fills the fields during the render that brings it; the language is
  // read at that moment. Filling never reports.
  const [seen, setSeen] = useState(watermark)
  if (watermark !== seen) {
    setSeen(watermark)
    const current = workingRef.current
    if (watermark !== reported.current) {
      if (watermark === null) {
        if (current.enabled) {
          workingRef.current = { ...current, enabled: false }
          setWorking(workingRef.current)
        }
      } else {
        const incoming = fieldsFrom(watermark, t('watermarkEditor.defaultText'))
        if (!current.enabled || !sameFields(current.fields, incoming)) {
          workingRef.current = { enabled: true, fields: incoming }
          setWorking(workingRef.current)
          setFontText(fieldText(incoming.font_size))
          setOpacityText(fieldText(incoming.opacity))
        }
      }
    }
  }

  /** A change made by the user: shown and reported at once, in the same event. */
  const update = (change: (current: Working) => Working) => {
    const current = workingRef.current
    const next = change(current)
    if (next === current) return
    workingRef.current = next
    setWorking(next)
    const record = next.enabled ? { ...next.fields, color: [...next.fields.color] as RgbColor } : null
    reported.current = record
    onChange(record)
  }

  const setField = <K extends keyof Watermark>(key: K, value: Watermark[K]) =>
    update((current) =>
      Object.is(current.fields[key], value) ? current : { ...current, fields: { ...current.fields, [key]: value } },
    )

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
