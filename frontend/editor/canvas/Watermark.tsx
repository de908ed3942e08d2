// The watermark as the PDF prints it: Helvetica's metrics, its baseline starting at the page
// centre moved left by half an estimated width, turned counter-clockwise about that start, in its
// colour made see-through by the opacity, on top of everything else.

import { memo, type CSSProperties } from 'react'
import type { Watermark } from '../../foundation/model'
import { textLayoutScale, watermarkPlacement } from './geometry'
import { printableText } from './printable'

/** Headroom above the baseline, in font sizes; more than any face's ascent. */
const STRUT_EM = 3

export interface WatermarkLayerProps {
  watermark: Watermark
  label: string
  z: number
}

export const WatermarkLayer = memo(function WatermarkLayer({ watermark, label, z }: WatermarkLayerProps) {
  const p = watermarkPlacement(watermark)
  const size = p.fontSizeMm * z
  // Laid out large and scaled down, as texts are, so its length does not depend on the zoom.
  const k = textLayoutScale(size)
  const strut = Math.max(0, size * k * STRUT_EM)
  const style: CSSProperties = {
    left: p.xMm * z,
    top: p.yFromTopMm * z - strut,
    transformOrigin: `0 ${strut}px`,
    transform: `rotate(${-p.angle}deg)${k === 1 ? '' : ` scale(${1 / k})`}`,
  }
  return (
    <div className="canvas-watermark-layer">
      <div className="canvas-watermark" role="img" aria-label={label} data-angle={p.angle} style={style}>
        <span className="canvas-watermark__strut" style={{ height: strut }} />
        <span className="canvas-watermark__text" style={{ fontSize: size * k, color: p.fill, opacity: p.opacity }}>
          {printableText(watermark.text)}
        </span>
      </div>
    </div>
  )
})
