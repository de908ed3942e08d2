import type { ChangeEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { formatDecimal } from '../../foundation/i18n/config'

export interface LineSpacingSliderProps {
  /** Millimetres. */
  value: number
  onChange: (value: number) => void
  min?: number
  max?: number
  step?: number
}

/** One decimal, or a dash for a value that is not a finite number. */
export function formatMillimetres(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? formatDecimal(value, 1) : '—'
}

export function LineSpacingSlider({ value, onChange, min = 5, max = 50, step = 1 }: LineSpacingSliderProps) {
  const { t } = useTranslation()
  return (
    <div className="line-spacing-slider">
      <label htmlFor="line-spacing">{t('lineSpacingSlider.lineSpacing', { value: formatMillimetres(value) })}</label>
      <input
        id="line-spacing"
        className="slider"
        type="range"
        min={min}
        max={max}
        step={step}
        value={Number.isFinite(value) ? value : min}
        onChange={(event: ChangeEvent<HTMLInputElement>) => onChange(parseFloat(event.target.value))}
      />
    </div>
  )
}
