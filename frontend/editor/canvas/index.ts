export { Canvas, type CanvasProps } from './Canvas'
export { ZoomControls, type ZoomControlsProps } from './ZoomControls'
export { QRElement, TextElement, ImageElement, type QRElementProps } from './elements'
export * from './geometry'
export * from './placement'
export * from './keyboard'
export {
  computeImageFingerprint,
  detectImageMimeType,
  getQrCacheKey,
  PNG_SIGNATURE,
  GIF_SIGNATURE,
  RIFF_SIGNATURE,
  WEBP_SIGNATURE,
} from './previewCache'
export { useCanvasCache, type CanvasCache } from './useCanvasCache'
export { useCanvasDrag, type DragState, type CanvasDrag } from './useCanvasDrag'
export { useCanvasResize, type ResizeState, type CanvasResize, type ResizeTarget, type ResizePointer } from './useCanvasResize'
