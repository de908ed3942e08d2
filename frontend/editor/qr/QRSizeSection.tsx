import { useTranslation } from 'react-i18next'
import { SIZE_SLIDER_STEP, sliderSize } from './options'
import type { QRSectionProps } from './section'

/** The size slider. */
export function QRSizeSection({ shown, edit, id }: QRSectionProps) {
  const { t } = useTranslation()
  return (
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
          const text = event.target.value
          edit((current) => {
            const size = sliderSize(text, current.size)
            return size !== null && size !== current.size ? { ...current, size } : null
          })
        }}
      />
    </div>
  )
}
