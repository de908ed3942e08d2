// The ruled writing lines as one drawing over the page: a single SVG path, or one band where the
// lines lie closer than a screen pixel (they then print as one black area too).

import { memo } from 'react'
import type { MarginBox, RuledLines } from './geometry'

/** Stroke width of a printed ruled line, millimetres (0.5 pt). */
const RULE_WIDTH_MM = 0.5 / 2.83465

export interface RuledLinesProps {
  lines: RuledLines
  /** The margin area in page pixels. */
  area: MarginBox
  pageWidthPx: number
  pageHeightPx: number
  z: number
}

export const RuledLinesLayer = memo(function RuledLinesLayer({ lines, area, pageWidthPx, pageHeightPx, z }: RuledLinesProps) {
  // Each line is put on the middle of the whole pixel row its place falls in (the drawing's
  // origin is painted on a whole pixel), as the PDF's renderers do with a hairline. Left to the
  // webview's own edge snapping, rows were chosen tile by tile and a line could step by a pixel
  // half-way across the page.
  const stroke = Math.max(1, RULE_WIDTH_MM * z)
  const first = area.top + lines.firstMm * z
  const step = lines.spacingMm * z
  let shape = null
  if (lines.count > 0 && area.width > 0) {
    if (step < stroke) {
      const height = (lines.count - 1) * step + stroke
      shape = <rect x={area.left} y={first - stroke / 2} width={area.width} height={height} fill="#000" />
    } else {
      // Only lines on the page are drawn; the count stays the composer's.
      const from = Math.max(0, Math.ceil((-stroke - first) / step))
      const to = Math.min(lines.count - 1, Math.floor((pageHeightPx + stroke - first) / step))
      const parts: string[] = []
      const row = (y: number) => Math.floor(y) + 0.5
      for (let i = from; i <= to; i++) parts.push(`M${area.left} ${row(first + i * step).toFixed(3)}h${area.width}`)
      shape = <path d={parts.join('')} stroke="#000" strokeWidth={stroke} fill="none" />
    }
  }
  return (
    <svg
      className="template-lines"
      data-line-count={lines.count}
      width={pageWidthPx}
      height={pageHeightPx}
      viewBox={`0 0 ${pageWidthPx} ${pageHeightPx}`}
      aria-hidden="true"
      focusable="false"
    >
      {shape}
    </svg>
  )
})
