import type { ChangeEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { formatMillimetres } from './LineSpacingSlider'
import { getLocalizedUnit } from './units'

export interface LinePositionControlsProps {
  /** Millimetres below the top margin where the first line starts. */
  startOffset: number
  /** Millimetres kept free above the bottom margin. */
  endOffset: number
  onStartOffsetChange: (value: number) => void
  onEndOffsetChange: (value: number) => void
  min?: number
  max?: number
  step?: number
}

interface ControlProps {
  id: string
  label: string
  description: string
  value: number
  min: number
  max: number
  step: number
  onChange: (value: number) => void
}

function Control({ id, label, description, value, min, max, step, onChange }: ControlProps) {
  const describedBy = `${id}-desc`
  const report = (event: ChangeEvent<HTMLInputElement>) => {
    const next = parseFloat(event.target.value)
    if (!Number.isNaN(next)) onChange(next)
  }
  return (
    <div className="line-position-control">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        className="slider"
        type="range"
        min={min}
        max={max}
        step={step}
        value={Number.isFinite(value) ? value : min}
        aria-describedby={describedBy}
        onChange={report}
      />
      <p id={describedBy} className="control-description">
        {description}
      </p>
    </div>
  )
}

export function LinePositionControls({
  startOffset,
  endOffset,
  onStartOffsetChange,
  onEndOffsetChange,
  min = 0,
  max = 100,
  step = 1,
}: LinePositionControlsProps) {
  const { t } = useTranslation()
  const unit = getLocalizedUnit()
  return (
    <div className="line-position-controls">
      <Control
        id="line-start-offset"
        label={t('linePositionControls.startOffsetWithValue', { value: formatMillimetres(startOffset), unit })}
        description={t('linePositionControls.startOffsetDescription')}
        value={startOffset}
        min={min}
        max={max}
        step={step}
        onChange={onStartOffsetChange}
      />
      <Control
        id="line-end-offset"
        label={t('linePositionControls.endOffsetWithValue', { value: formatMillimetres(endOffset), unit })}
        description={t('linePositionControls.endOffsetDescription')}
        value={endOffset}
        min={min}
        max={max}
        step={step}
        onChange={onEndOffsetChange}
      />
    </div>
  )
}
