// The A4 page at the current zoom: margin area, ruled lines, elements, watermark, zoom controls
// and a live region that tells a screen reader what is selected and where it went.

import { useEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type TouchEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { UITemplate, Watermark } from '../../foundation/model'
import { useElementContext } from '../context'
import type { ElementKind, PositionBounds } from './types'
import {
  A4_HEIGHT_MM,
  A4_WIDTH_MM,
  DEFAULT_ZOOM,
  MAX_ZOOM,
  MIN_ZOOM,
  PIXELS_TO_MM,
  clampMargins,
  effectiveZoom,
  marginAreaBox,
  ruledLines,
} from './geometry'
import { arrowKeyBelongsToField, arrowStep, keyboardMove } from './keyboard'
import { useCanvasCache } from './useCanvasCache'
import { useCanvasDrag } from './useCanvasDrag'
import { useCanvasResize } from './useCanvasResize'
import { ImageElement, QRElement, TextElement } from './elements'
import { ElementBoundary } from './ElementBoundary'
import { copySidePx } from './downscale'
import { ZoomControls } from './ZoomControls'
import { RuledLinesLayer } from './RuledLines'
import { WatermarkLayer } from './Watermark'
import './canvas.css'
import { installWebFontFaces } from './webFonts'
import { formatDecimal } from '../../foundation/i18n/config'

export interface CanvasProps {
  template: UITemplate
  positionBounds: PositionBounds
  watermark: Watermark | null
  zoom: number
  onZoomChange: (zoom: number) => void
  onDragStateChange?: (dragging: boolean) => void
  onResizeStateChange?: (resizing: boolean) => void
}

interface Announced {
  kind: ElementKind
  index: number
  x: number
  y: number
}

const fixed1 = (value: number) => (Number.isFinite(value) ? formatDecimal(value, 1) : String(value))

if (typeof document !== 'undefined') installWebFontFaces()

export function Canvas({ template, positionBounds, watermark, zoom, onZoomChange, onDragStateChange, onResizeStateChange }: CanvasProps) {
  const { t } = useTranslation()
  const ctx = useElementContext()
  const { qrCodeElements, textElements, imageElements } = ctx
  const z = effectiveZoom(zoom)
  const marginAreaRef = useRef<HTMLDivElement | null>(null)

  useEffect(() => {
    if (z !== zoom) onZoomChange(z)
  }, [z, zoom, onZoomChange])

  const { qrPreviewUrls, getImageDataUrl } = useCanvasCache(qrCodeElements, imageElements)

  const drag = useCanvasDrag({
    marginAreaRef,
    handleUpdateQRPosition: ctx.handleUpdateQRPosition,
    handleUpdateTextPosition: ctx.handleUpdateTextPosition,
    handleUpdateImagePosition: ctx.handleUpdateImagePosition,
    positionBounds,
    zoom: z,
    onDragStateChange,
  })
  const resize = useCanvasResize({
    qrCodeElements,
    textElements,
    imageElements,
    zoom: z,
    marginAreaRef,
    handleResizeQR: ctx.handleResizeQR,
    handleResizeText: ctx.handleResizeText,
    handleResizeImage: ctx.handleResizeImage,
    onResizeStateChange,
  })

  // The selected element, its position and its size for clamping (millimetres).
  const selected = (() => {
    if (ctx.selectedElement === 'qr' && ctx.selectedQRIndex !== null) {
      const qr = qrCodeElements[ctx.selectedQRIndex]
      if (!qr) return null
      const side = qr.options.size / PIXELS_TO_MM
      return { kind: 'qr' as const, index: ctx.selectedQRIndex, position: qr.position, width: side, height: side }
    }
    if (ctx.selectedElement === 'text' && ctx.selectedTextIndex !== null) {
      const text = textElements[ctx.selectedTextIndex]
      if (!text) return null
      return { kind: 'text' as const, index: ctx.selectedTextIndex, position: text.position, width: null, height: null, text: text.text }
    }
    if (ctx.selectedElement === 'image' && ctx.selectedImageIndex !== null) {
      const image = imageElements[ctx.selectedImageIndex]
      if (!image) return null
      return { kind: 'image' as const, index: ctx.selectedImageIndex, position: image.position, width: image.width, height: image.height }
    }
    return null
  })()

  // Arrow keys move the selected element; the latest state is read at each press.
  const keyState = useRef({ selected, positionBounds, ctx })
  keyState.current = { selected, positionBounds, ctx }
  const hasSelection = selected !== null
  useEffect(() => {
    if (!hasSelection) return
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      // Another listener already acted on this press; moving too would move twice.
      if (event.defaultPrevented) return
      if (event.ctrlKey || event.metaKey || event.altKey) return
      const step = arrowStep(event.key, event.shiftKey)
      if (!step) return
      if (arrowKeyBelongsToField(event.target, event.key)) return
      const { selected: current, positionBounds: bounds, ctx: c } = keyState.current
      if (!current) return
      event.preventDefault()
      const next = keyboardMove(current.position, step, bounds, current.width, current.height)
      if (current.kind === 'qr') c.handleUpdateQRPosition(current.index, next.x, next.y)
      else if (current.kind === 'text') c.handleUpdateTextPosition(current.index, next.x, next.y)
      else c.handleUpdateImagePosition(current.index, next.x, next.y)
    }
    // On the document, so this runs before the window's shortcut listener, which then sees the
    // press as handled and does not move the element a second time.
    document.addEventListener('keydown', onKeyDown)
    return () => document.removeEventListener('keydown', onKeyDown)
  }, [hasSelection])

  // Live region: the selection while there is one, else the last move.
  const [moveAnnouncement, setMoveAnnouncement] = useState('')
  const lastAnnounced = useRef<Announced | null>(null)
  const kindName = (kind: ElementKind) =>
    kind === 'qr'
      ? t('canvas.qrCode', 'QR code')
      : kind === 'text'
        ? t('canvas.textElement', 'Text element')
        : t('canvas.imageElement', 'Image element')
  const selectedKey = selected ? `${selected.kind}:${selected.index}:${selected.position.x}:${selected.position.y}` : ''
  useEffect(() => {
    if (!selected) {
      lastAnnounced.current = null
      return
    }
    const previous = lastAnnounced.current
    const { x, y } = selected.position
    if (previous && previous.kind === selected.kind && previous.index === selected.index && (previous.x !== x || previous.y !== y)) {
      setMoveAnnouncement(
        t('canvas.positionUpdated', '{{element}} {{index}} moved to X: {{x}}mm, Y: {{y}}mm', {
          element: kindName(selected.kind),
          index: selected.index + 1,
          x: fixed1(x),
          y: fixed1(y),
        }),
      )
    }
    lastAnnounced.current = { kind: selected.kind, index: selected.index, x, y }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedKey])

  let announcement = moveAnnouncement
  if (selected) {
    const position = `X: ${fixed1(selected.position.x)}mm, Y: ${fixed1(selected.position.y)}mm`
    const index = selected.index + 1
    if (selected.kind === 'qr') announcement = t('canvas.qrSelected', 'QR code {{index}} selected. Position: {{position}}', { index, position })
    else if (selected.kind === 'text')
      announcement = t('canvas.textSelected', 'Text element {{index}} selected: "{{text}}". Position: {{position}}', {
        index,
        position,
        text: Array.from(selected.text ?? '').slice(0, 30).join(''),
      })
    else announcement = t('canvas.imageSelected', 'Image element {{index}} selected. Position: {{position}}', { index, position })
  }

  const margins = clampMargins(template.margins)
  const area = marginAreaBox(margins, z)
  const usableHeightMm = area.height / z
  // Pictures are drawn from copies no wider than the margin area on screen, one per zoom step.
  const copySide = copySidePx(area.width, typeof window === 'undefined' ? 1 : window.devicePixelRatio)
  const lines = useMemo(
    // eslint-disable-next-line react-hooks/exhaustive-deps
    () => ruledLines(margins, template.lineSpacing, template.lineStartOffset, template.lineEndOffset),
    [margins.top, margins.bottom, margins.left, margins.right, template.lineSpacing, template.lineStartOffset, template.lineEndOffset],
  )

  const isDragging = (kind: ElementKind, index: number) => drag.dragState?.kind === kind && drag.dragState.index === index
  const isResizing = (kind: ElementKind, index: number) => resize.resizeState?.kind === kind && resize.resizeState.index === index

  const resizeStarter = (kind: ElementKind, index: number) => (event: MouseEvent<HTMLElement> | TouchEvent<HTMLElement> | KeyboardEvent<HTMLElement>) => {
    if ('touches' in event) {
      const pointer = resize.pointerFromTouch(event)
      if (pointer) resize.handleResizeStart(pointer, { kind, index }, true)
      else event.stopPropagation()
      return
    }
    if ('key' in event) {
      // From the keyboard: as if the handle were pressed at its centre.
      const rect = event.currentTarget.getBoundingClientRect()
      resize.handleResizeStart(
        {
          clientX: rect.left + rect.width / 2,
          clientY: rect.top + rect.height / 2,
          shiftKey: false,
          preventDefault: () => event.preventDefault(),
          stopPropagation: () => event.stopPropagation(),
        },
        { kind, index },
        false,
      )
      return
    }
    event.preventDefault()
    resize.handleResizeStart(resize.pointerFromMouse(event), { kind, index, allowFreeRatio: event.shiftKey }, false)
    event.currentTarget.closest<HTMLElement>('.canvas')?.focus({ preventScroll: true })
  }

  const select = (kind: ElementKind, index: number) => {
    if (kind === 'qr') ctx.selectQR(index)
    else if (kind === 'text') ctx.selectText(index)
    else ctx.selectImage(index)
  }

  const starters = (kind: ElementKind, index: number, x: number, y: number, width?: number, height?: number) => ({
    onMouseDown: (event: MouseEvent<HTMLElement>) => {
      if (event.button !== 0) return
      const page = event.currentTarget.closest<HTMLElement>('.canvas')
      drag.handleMouseDown(event, kind, x, y, index, width, height)
      select(kind, index)
      // The press keeps no focus by itself (the drag prevents it); the page takes it, so the
      // arrow keys move the element just picked instead of acting in a panel field.
      page?.focus({ preventScroll: true })
    },
    onTouchStart: (event: TouchEvent<HTMLElement>) => {
      if (kind !== 'qr') event.stopPropagation()
      drag.handleTouchStart(event, kind, x, y, index, width, height)
      select(kind, index)
    },
    onResizeStart: resizeStarter(kind, index),
  })

  const pageStyle: CSSProperties = { width: A4_WIDTH_MM * z, height: A4_HEIGHT_MM * z }
  const areaStyle: CSSProperties = { left: area.left, top: area.top, width: area.width, height: area.height }

  return (
    <div className="canvas-container">
      <div className="canvas-live-region" role="status" aria-live="polite" aria-atomic="true">
        {announcement}
      </div>
      <div className="canvas-header">
        <h2 className="canvas-title">{t('templatePreview.title', 'Template Preview')}</h2>
        <ZoomControls zoom={z} minZoom={MIN_ZOOM} maxZoom={MAX_ZOOM} defaultZoom={DEFAULT_ZOOM} onZoomChange={onZoomChange} />
      </div>
      <div className="canvas-wrapper">
        <div
          className="canvas"
          dir="ltr"
          tabIndex={0}
          role="application"
          aria-label={t('canvas.label', 'Template canvas - Use arrow keys to move selected elements')}
          style={pageStyle}
        >
          <div className="page-background" />
          <RuledLinesLayer lines={lines} area={area} pageWidthPx={pageStyle.width as number} pageHeightPx={pageStyle.height as number} z={z} />
          <div className="margin-area" ref={marginAreaRef} style={areaStyle}>
            {qrCodeElements.map((qr, index) => (
              <ElementBoundary key={qr.id} resetKey={qr} name="QR code element">
              <QRElement
                qrCode={qr}
                index={index}
                previewUrl={qrPreviewUrls[qr.id] ?? null}
                isSelected={ctx.selectedElement === 'qr' && ctx.selectedQRIndex === index}
                isDragging={isDragging('qr', index)}
                isResizing={isResizing('qr', index)}
                scale={z}
                usableHeightMm={usableHeightMm}
                {...starters('qr', index, qr.position.x, qr.position.y, qr.options.size / PIXELS_TO_MM, qr.options.size / PIXELS_TO_MM)}
              />
              </ElementBoundary>
            ))}
            {textElements.map((text, index) => (
              <ElementBoundary key={text.id} resetKey={text} name="Text element">
              <TextElement
                element={text}
                index={index}
                scale={z}
                usableHeightMm={usableHeightMm}
                maxWidthPx={area.width + margins.right * z - text.position.x * z}
                isSelected={ctx.selectedElement === 'text' && ctx.selectedTextIndex === index}
                isDragging={isDragging('text', index)}
                isResizing={isResizing('text', index)}
                {...starters('text', index, text.position.x, text.position.y)}
              />
              </ElementBoundary>
            ))}
            {imageElements.map((image, index) => (
              <ElementBoundary key={image.id} resetKey={image} name="Image element">
              <ImageElement
                element={image}
                index={index}
                url={getImageDataUrl(image, copySide)}
                scale={z}
                usableHeightMm={usableHeightMm}
                usableWidthMm={area.width / z}
                isSelected={ctx.selectedElement === 'image' && ctx.selectedImageIndex === index}
                isDragging={isDragging('image', index)}
                isResizing={isResizing('image', index)}
                {...starters('image', index, image.position.x, image.position.y, image.width ?? undefined, image.height ?? undefined)}
              />
              </ElementBoundary>
            ))}
          </div>
          {watermark && (
            <WatermarkLayer
              watermark={watermark}
              label={`${t('canvas.watermark', 'Watermark')}: ${watermark.text}`}
              z={z}
            />
          )}
        </div>
      </div>
    </div>
  )
}
