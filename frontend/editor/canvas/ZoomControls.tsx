import { useId } from 'react'
import { useTranslation } from 'react-i18next'
import { scaleNote } from './geometry'

export interface ZoomControlsProps {
  zoom: number
  minZoom: number
  maxZoom: number
  defaultZoom: number
  onZoomChange: (zoom: number) => void
  step?: number
}

export function ZoomControls({ zoom, minZoom, maxZoom, defaultZoom, onZoomChange, step = 0.1 }: ZoomControlsProps) {
  const { t } = useTranslation()
  const sliderId = useId()
  const percent = Math.round(zoom * 100)
  const defaultPercent = Math.round(defaultZoom * 100)
  return (
    <div className="zoom-controls">
      <label className="zoom-label" htmlFor={sliderId}>
        {t('canvas.zoomLabel', 'Zoom: {{percent}}%', { percent })}
      </label>
      <input
        id={sliderId}
        className="canvas-zoom-slider"
        type="range"
        min={minZoom}
        max={maxZoom}
        step={step}
        value={zoom}
        aria-label={t('canvas.zoomSlider', 'Canvas zoom level')}
        onChange={(event) => onZoomChange(Number(event.currentTarget.value))}
      />
      <button
        type="button"
        className="zoom-reset"
        aria-label={t('canvas.resetZoomLabel', 'Reset zoom to default')}
        title={t('canvas.resetZoomTitle', 'Reset to default zoom ({{percent}}%)', { percent: defaultPercent })}
        onClick={() => onZoomChange(defaultZoom)}
      >
        {t('canvas.resetZoom', 'Reset')}
      </button>
      <span className="zoom-scale">{t('canvas.scaleNote', '1px = {{mm}}mm', { mm: scaleNote(zoom) })}</span>
    </div>
  )
}
