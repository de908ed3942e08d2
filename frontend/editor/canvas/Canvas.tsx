// The A4 page at the current zoom: margin area, ruled lines, elements, watermark, zoom controls
// and a live region that tells a screen reader what is selected and where it went.

import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent, type TouchEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { StoredImageElement, StoredQRElement, StoredTextElement, UITemplate, Watermark } from '../../foundation/model'
import {
  useElementActions,
  useElementSelectionState,
  useImageElements,
  useQRCodeElements,
  useTextElements,
  type ElementActions,
} from '../context'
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
import { useCanvasDrag, type CanvasDrag } from './useCanvasDrag'
import { useCanvasResize, type CanvasResize } from './useCanvasResize'
import { ImageElement, QRElement, TextElement } from './elements'
import { ElementBoundary } from './ElementBoundary'
import { pictureSeenSize, placedSidePx } from './downscale'
import { setCanvasScale } from '../../foundation/presets/previews'
import { ZoomControls } from './ZoomControls'
import { scrollAfterZoom, type ZoomView } from './zoomScroll'
import { useProgressiveCount } from './useProgressiveCount'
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

/** Texts first drawn in one frame: a hundred lines are laid out in a few tens of milliseconds. */
const TEXTS_PER_FRAME = 100

/**
 * The texts are drawn in groups of one frame's worth, each in a box of its own: the engine takes
 * time growing with the square of a box's positioned children to remove them, which made
 * replacing a design of thousands of texts hold the page for most of a second.
 */
function textBatches(count: number): [number, number][] {
  const batches: [number, number][] = []
  for (let from = 0; from < count; from += TEXTS_PER_FRAME) batches.push([from, Math.min(count, from + TEXTS_PER_FRAME)])
  return batches
}

type ResizeEvent = MouseEvent<HTMLElement> | TouchEvent<HTMLElement> | KeyboardEvent<HTMLElement>

/**
 * What a press, a touch or a handle does to an element. The same object for the canvas's whole
 * life (it reads the latest gesture state at each event), so an element box whose own numbers did
 * not change is not drawn again when another one changes.
 */
interface CanvasGestures {
  press(event: MouseEvent<HTMLElement>, kind: ElementKind, index: number, x: number, y: number, width?: number, height?: number): void
  touch(event: TouchEvent<HTMLElement>, kind: ElementKind, index: number, x: number, y: number, width?: number, height?: number): void
  resizeStart(event: ResizeEvent, kind: ElementKind, index: number): void
}

interface GestureSources {
  drag: CanvasDrag
  resize: CanvasResize
  actions: ElementActions
}

function makeGestures(sources: { readonly current: GestureSources }): CanvasGestures {
  const select = (kind: ElementKind, index: number) => {
    const { actions } = sources.current
    if (kind === 'qr') actions.selectQR(index)
    else if (kind === 'text') actions.selectText(index)
    else actions.selectImage(index)
  }
  return {
    press(event, kind, index, x, y, width, height) {
      if (event.button !== 0) return
      const page = event.currentTarget.closest<HTMLElement>('.canvas')
      sources.current.drag.handleMouseDown(event, kind, x, y, index, width, height)
      select(kind, index)
      // The press keeps no focus by itself (the drag prevents it); the page takes it, so the
      // arrow keys move the element just picked instead of acting in a panel field.
      page?.focus({ preventScroll: true })
    },
    touch(event, kind, index, x, y, width, height) {
      if (kind !== 'qr') event.stopPropagation()
      sources.current.drag.handleTouchStart(event, kind, x, y, index, width, height)
      select(kind, index)
    },
    resizeStart(event, kind, index) {
      const { resize } = sources.current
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
    },
  }
}

interface ItemFlags {
  index: number
  isSelected: boolean
  isDragging: boolean
  isResizing: boolean
  scale: number
  usableHeightMm: number
  gestures: CanvasGestures
}

const QRItem = memo(function QRItem({ qr, previewUrl, gestures, ...rest }: ItemFlags & { qr: StoredQRElement; previewUrl: string | null }) {
  const { index } = rest
  const side = qr.options.size / PIXELS_TO_MM
  const { x, y } = qr.position
  return (
    <ElementBoundary resetKey={qr} name="QR code element">
      <QRElement
        qrCode={qr}
        previewUrl={previewUrl}
        {...rest}
        onMouseDown={(event) => gestures.press(event, 'qr', index, x, y, side, side)}
        onTouchStart={(event) => gestures.touch(event, 'qr', index, x, y, side, side)}
        onResizeStart={(event) => gestures.resizeStart(event, 'qr', index)}
      />
    </ElementBoundary>
  )
})

const TextItem = memo(function TextItem({ text, maxWidthPx, gestures, ...rest }: ItemFlags & { text: StoredTextElement; maxWidthPx: number }) {
  const { index } = rest
  const { x, y } = text.position
  return (
    <ElementBoundary resetKey={text} name="Text element">
      <TextElement
        element={text}
        maxWidthPx={maxWidthPx}
        {...rest}
        onMouseDown={(event) => gestures.press(event, 'text', index, x, y)}
        onTouchStart={(event) => gestures.touch(event, 'text', index, x, y)}
        onResizeStart={(event) => gestures.resizeStart(event, 'text', index)}
      />
    </ElementBoundary>
  )
})

const ImageItem = memo(function ImageItem({
  image,
  url,
  usableWidthMm,
  gestures,
  ...rest
}: ItemFlags & { image: StoredImageElement; url: string | undefined; usableWidthMm: number }) {
  const { index } = rest
  const { x, y } = image.position
  const width = image.width ?? undefined
  const height = image.height ?? undefined
  return (
    <ElementBoundary resetKey={image} name="Image element">
      <ImageElement
        element={image}
        url={url}
        usableWidthMm={usableWidthMm}
        {...rest}
        onMouseDown={(event) => gestures.press(event, 'image', index, x, y, width, height)}
        onTouchStart={(event) => gestures.touch(event, 'image', index, x, y, width, height)}
        onResizeStart={(event) => gestures.resizeStart(event, 'image', index)}
      />
    </ElementBoundary>
  )
})

function CanvasView({ template, positionBounds, watermark, zoom, onZoomChange, onDragStateChange, onResizeStateChange }: CanvasProps) {
  const { t } = useTranslation()
  const qrCodeElements = useQRCodeElements()
  const textElements = useTextElements()
  const imageElements = useImageElements()
  const selection = useElementSelectionState()
  const actions = useElementActions()
  const z = effectiveZoom(zoom)
  const marginAreaRef = useRef<HTMLDivElement | null>(null)

  useEffect(() => {
    if (z !== zoom) onZoomChange(z)
  }, [z, zoom, onZoomChange])

  // A new zoom keeps the page point at the view's centre there, within what can be scrolled.
  const wrapperRef = useRef<HTMLDivElement | null>(null)
  const pageRef = useRef<HTMLDivElement | null>(null)
  const viewRef = useRef<ZoomView | null>(null)
  useLayoutEffect(() => {
    const wrapper = wrapperRef.current
    const page = pageRef.current
    if (!wrapper || !page) return
    const place = () => {
      const w = wrapper.getBoundingClientRect()
      const p = page.getBoundingClientRect()
      return {
        pageLeft: p.left - w.left - wrapper.clientLeft + wrapper.scrollLeft,
        pageTop: p.top - w.top - wrapper.clientTop + wrapper.scrollTop,
      }
    }
    const before = viewRef.current
    if (before && before.zoom !== z) {
      const next = scrollAfterZoom(before, { zoom: z, ...place() }, {
        width: wrapper.clientWidth,
        height: wrapper.clientHeight,
        maxLeft: wrapper.scrollWidth - wrapper.clientWidth,
        maxTop: wrapper.scrollHeight - wrapper.clientHeight,
      })
      wrapper.scrollLeft = next.left
      wrapper.scrollTop = next.top
    }
    const remember = () => {
      viewRef.current = { zoom: z, ...place(), scrollLeft: wrapper.scrollLeft, scrollTop: wrapper.scrollTop }
    }
    remember()
    wrapper.addEventListener('scroll', remember, { passive: true })
    return () => wrapper.removeEventListener('scroll', remember)
  }, [z])

  const { qrPreviewUrls, getImageDataUrl } = useCanvasCache(qrCodeElements, imageElements)
  const textsDrawn = useProgressiveCount(textElements.length, TEXTS_PER_FRAME, textElements[0]?.id)

  const drag = useCanvasDrag({
    marginAreaRef,
    handleUpdateQRPosition: actions.handleUpdateQRPosition,
    handleUpdateTextPosition: actions.handleUpdateTextPosition,
    handleUpdateImagePosition: actions.handleUpdateImagePosition,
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
    handleResizeQR: actions.handleResizeQR,
    handleResizeText: actions.handleResizeText,
    handleResizeImage: actions.handleResizeImage,
    onResizeStateChange,
  })
  const gestureSources = useRef<GestureSources>({ drag, resize, actions })
  gestureSources.current = { drag, resize, actions }
  const [gestures] = useState(() => makeGestures(gestureSources))

  // The selected element, its position and its size for clamping (millimetres).
  const selected = (() => {
    const { selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex } = selection
    if (selectedElement === 'qr' && selectedQRIndex !== null) {
      const qr = qrCodeElements[selectedQRIndex]
      if (!qr) return null
      const side = qr.options.size / PIXELS_TO_MM
      return { kind: 'qr' as const, index: selectedQRIndex, position: qr.position, width: side, height: side }
    }
    if (selectedElement === 'text' && selectedTextIndex !== null) {
      const text = textElements[selectedTextIndex]
      if (!text) return null
      return { kind: 'text' as const, index: selectedTextIndex, position: text.position, width: null, height: null, text: text.text }
    }
    if (selectedElement === 'image' && selectedImageIndex !== null) {
      const image = imageElements[selectedImageIndex]
      if (!image) return null
      return { kind: 'image' as const, index: selectedImageIndex, position: image.position, width: image.width, height: image.height }
    }
    return null
  })()

  // Arrow keys move the selected element; the latest state is read at each press.
  const keyState = useRef({ selected, positionBounds, actions })
  keyState.current = { selected, positionBounds, actions }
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
      const { selected: current, positionBounds: bounds, actions: c } = keyState.current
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
  // Pictures are drawn from copies just large enough for their place on screen, one per step.
  const ratio = typeof window === 'undefined' ? 1 : window.devicePixelRatio
  const pxPerMm = z * (Number.isFinite(ratio) && ratio > 0 ? ratio : 1)
  const copySide = (image: StoredImageElement) =>
    placedSidePx(image.width, image.height, image.image_data ? pictureSeenSize(image.image_data) : null, pxPerMm) || undefined
  // A design opened next gets its previews made for this scale.
  useEffect(() => {
    setCanvasScale(pxPerMm)
    return () => setCanvasScale(undefined)
  }, [pxPerMm])
  const lines = useMemo(
    // eslint-disable-next-line react-hooks/exhaustive-deps
    () => ruledLines(margins, template.lineSpacing, template.lineStartOffset, template.lineEndOffset),
    [margins.top, margins.bottom, margins.left, margins.right, template.lineSpacing, template.lineStartOffset, template.lineEndOffset],
  )

  const isDragging = (kind: ElementKind, index: number) => drag.dragState?.kind === kind && drag.dragState.index === index
  const isResizing = (kind: ElementKind, index: number) => resize.resizeState?.kind === kind && resize.resizeState.index === index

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
      <div className="canvas-wrapper" ref={wrapperRef}>
        <div
          ref={pageRef}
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
              <QRItem
                key={qr.id}
                qr={qr}
                index={index}
                previewUrl={qrPreviewUrls[qr.id] ?? null}
                isSelected={selection.selectedElement === 'qr' && selection.selectedQRIndex === index}
                isDragging={isDragging('qr', index)}
                isResizing={isResizing('qr', index)}
                scale={z}
                usableHeightMm={usableHeightMm}
                gestures={gestures}
              />
            ))}
            {textBatches(textsDrawn).map(([from, to]) => (
              <div className="text-batch" key={from}>
                {textElements.slice(from, to).map((text, offset) => {
                  const index = from + offset
                  return (
                    <TextItem
                      key={text.id}
                      text={text}
                      index={index}
                      scale={z}
                      usableHeightMm={usableHeightMm}
                      maxWidthPx={area.width + margins.right * z - text.position.x * z}
                      isSelected={selection.selectedElement === 'text' && selection.selectedTextIndex === index}
                      isDragging={isDragging('text', index)}
                      isResizing={isResizing('text', index)}
                      gestures={gestures}
                    />
                  )
                })}
              </div>
            ))}
            {imageElements.map((image, index) => (
              <ImageItem
                key={image.id}
                image={image}
                index={index}
                url={getImageDataUrl(image, copySide(image))}
                scale={z}
                usableHeightMm={usableHeightMm}
                usableWidthMm={area.width / z}
                isSelected={selection.selectedElement === 'image' && selection.selectedImageIndex === index}
                isDragging={isDragging('image', index)}
                isResizing={isResizing('image', index)}
                gestures={gestures}
              />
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

/** Drawn again only when one of its own properties or the elements and selection change. */
export const Canvas = memo(CanvasView)
Canvas.displayName = 'Canvas'
