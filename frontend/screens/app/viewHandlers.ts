// The handlers of the view (zoom, print preview) and of the page's own settings (ruled lines,
// watermark).

import { useCallback } from 'react'
import { DEFAULT_ZOOM } from '../../editor/context'
import type { Watermark } from '../../foundation/model'
import { isDeskhostEnvironment } from '../../foundation/readiness'
import { zoomIn, zoomOut } from './design'
import type { useUIState } from './uiState'
import type { AppStateSync } from './undoRedo'

export interface ViewHandlers {
  handleShowPrintPreview: () => void
  handleZoomIn: () => void
  handleZoomOut: () => void
  handleZoomReset: () => void
}

export function useViewHandlers(ui: ReturnType<typeof useUIState>): ViewHandlers {
  const { setShowPrintPreview, setCanvasZoom, stateRef: uiRef } = ui
  const handleShowPrintPreview = useCallback(() => {
    if (isDeskhostEnvironment()) setShowPrintPreview(true)
  }, [setShowPrintPreview])
  const handleZoomIn = useCallback(() => setCanvasZoom(zoomIn(uiRef.current.canvasZoom)), [setCanvasZoom, uiRef])
  const handleZoomOut = useCallback(() => setCanvasZoom(zoomOut(uiRef.current.canvasZoom)), [setCanvasZoom, uiRef])
  const handleZoomReset = useCallback(() => setCanvasZoom(DEFAULT_ZOOM), [setCanvasZoom])
  return { handleShowPrintPreview, handleZoomIn, handleZoomOut, handleZoomReset }
}

export interface PageSettingHandlers {
  onLineSpacingChange: (value: number) => void
  onLineStartOffsetChange: (value: number) => void
  onLineEndOffsetChange: (value: number) => void
  onWatermarkChange: (watermark: Watermark | null) => void
}

export function usePageSettingHandlers(design: AppStateSync): PageSettingHandlers {
  const { setTemplate, setWatermark } = design
  const onLineSpacingChange = useCallback(
    (value: number) => setTemplate((t) => ({ ...t, lineSpacing: value })),
    [setTemplate],
  )
  const onLineStartOffsetChange = useCallback(
    (value: number) => setTemplate((t) => ({ ...t, lineStartOffset: value })),
    [setTemplate],
  )
  const onLineEndOffsetChange = useCallback(
    (value: number) => setTemplate((t) => ({ ...t, lineEndOffset: value })),
    [setTemplate],
  )
  const onWatermarkChange = useCallback((next: Watermark | null) => setWatermark(next), [setWatermark])
  return { onLineSpacingChange, onLineStartOffsetChange, onLineEndOffsetChange, onWatermarkChange }
}
