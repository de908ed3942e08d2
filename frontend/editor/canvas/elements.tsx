// The element boxes the canvas draws: QR codes, texts, images and their resize handles.

import { useLayoutEffect, useMemo, useRef, useState } from 'react'
import type { CSSProperties, KeyboardEvent, MouseEvent, ReactNode, TouchEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import {
  elementBox,
  fontSizePx,
  fontStyleOf,
  fontWeightOf,
  CJK_BASELINE_SHIFT_MM,
  hasCjk,
  textLayoutScale,
  imageDrawSizeMm,
  canvasLineBreaks,
  lineHeightEm,
  mapFontToCSS,
  qrSidePx,
} from './geometry'
import { printableText } from './printable'
import { linesStart, unitsToFill } from './visibleText'
import { useNativeImagePreview, type NaturalSize } from './nativeImagePreview'
import { pictureSeenSize } from './downscale'

export interface ElementHandlers {
  onMouseDown: (event: MouseEvent<HTMLElement>) => void
  onTouchStart: (event: TouchEvent<HTMLElement>) => void
  /** Pressed (mouse or touch) or activated from the keyboard on the handle. */
  onResizeStart: (event: MouseEvent<HTMLElement> | TouchEvent<HTMLElement> | KeyboardEvent<HTMLElement>) => void
}

interface StateFlags {
  isSelected: boolean
  isDragging: boolean
  isResizing: boolean
}

function stateClasses({ isSelected, isDragging, isResizing }: StateFlags): string {
  return [isSelected && 'selected', isDragging && 'dragging', isResizing && 'resizing'].filter(Boolean).join(' ')
}

function ResizeHandle({
  label,
  focusable,
  kind,
  onResizeStart,
}: {
  label: string
  focusable: boolean
  kind: 'qr' | 'text' | 'image'
  onResizeStart: ElementHandlers['onResizeStart']
}) {
  return (
    <>
      <span
        className={`resize-handle resize-handle--${kind}`}
        role={focusable ? 'button' : 'presentation'}
        tabIndex={focusable ? 0 : undefined}
        aria-label={label}
        onMouseDown={onResizeStart}
        onTouchStart={onResizeStart}
        onKeyDown={
          focusable
            ? (event) => {
                if (event.key === 'Enter' || event.key === ' ') {
                  event.preventDefault()
                  event.stopPropagation()
                  onResizeStart(event)
                }
              }
            : undefined
        }
      />
      <span className={`resize-corner-mark resize-corner-mark--${kind}`} aria-hidden="true" />
    </>
  )
}

export interface QRElementProps extends StateFlags {
  qrCode: StoredQRElement
  index: number
  previewUrl: string | null
  scale: number
  usableHeightMm: number
  onMouseDown: ElementHandlers['onMouseDown']
  onTouchStart: ElementHandlers['onTouchStart']
  onResizeStart: ElementHandlers['onResizeStart']
}

function cssColor([r, g, b]: readonly number[]): string {
  return `rgb(${r}, ${g}, ${b})`
}

export function QRElement(props: QRElementProps) {
  const { t } = useTranslation()
  const { qrCode, previewUrl, scale: z, usableHeightMm, isSelected, isDragging, isResizing } = props
  const side = qrSidePx(qrCode.options.size, z)
  const box = elementBox(qrCode.position.x, qrCode.position.y, side, side, usableHeightMm * z, z)
  const filled = typeof qrCode.options.data === 'string' && qrCode.options.data.trim() !== ''
  const style: CSSProperties = {
    left: box.left,
    top: box.top,
    width: box.width,
    height: box.height,
    cursor: isResizing ? 'nwse-resize' : isDragging ? 'grabbing' : 'grab',
    touchAction: isDragging ? 'none' : 'manipulation',
  }
  return (
    <div
      className={`canvas-element qr-element ${stateClasses(props)} ${filled ? 'qr-element--filled' : 'qr-element--empty'}`}
      style={style}
      data-index={props.index}
      title={t('canvas.qrTitle', 'QR Code - Drag to move or use arrow keys')}
      aria-label={t('canvas.qrLabel', 'QR Code element - Drag to move or use arrow keys to position')}
      onMouseDown={props.onMouseDown}
      onTouchStart={props.onTouchStart}
    >
      {previewUrl ? (
        // The page prints a see-through background in its colour, fully opaque: so does the canvas.
        <img
          className="qr-preview"
          src={previewUrl}
          alt="QR Code"
          draggable={false}
          style={{ backgroundColor: cssColor(qrCode.options.background_color) }}
        />
      ) : (
        <span className="element-placeholder qr-placeholder">QR</span>
      )}
      {isSelected && (
        <ResizeHandle
          kind="qr"
          focusable
          label={t('canvas.resizeQR', 'Resize QR code')}
          onResizeStart={props.onResizeStart}
        />
      )}
    </div>
  )
}

export interface TextElementProps extends StateFlags, ElementHandlers {
  element: StoredTextElement
  index: number
  scale: number
  usableHeightMm: number
  /** Room to the right edge of the page, pixels; the text is cut there, as the paper cuts it. */
  maxWidthPx: number
}

/** Headroom above the baseline, in font sizes; more than any face's ascent. */
const BASELINE_STRUT_EM = 3

export function TextElement(props: TextElementProps) {
  const { t } = useTranslation()
  const { element, scale: z, isDragging, isSelected, isResizing } = props
  const [r, g, b] = element.color
  const size = fontSizePx(element.font_size, z)
  const k = textLayoutScale(size)
  // A text running past the page's right edge is cut there; its handle then sits just inside the
  // cut, where it can still be reached.
  const box = useRef<HTMLDivElement>(null)
  const [handleInset, setHandleInset] = useState(0)
  const roomPx = Math.max(0, props.maxWidthPx) * k
  // Only a start of a long line is laid out; one that turns out too short (narrow or unprinted
  // characters) grows until it reaches the edge or is whole.
  const [reach, setReach] = useState(1)
  const lines = canvasLineBreaks(element.text)
  const shownText = linesStart(lines, unitsToFill(props.maxWidthPx, size) * reach)
  const cut = shownText.length < lines.length
  const printed = useMemo(() => printableText(shownText), [shownText])
  useLayoutEffect(() => {
    const width = isSelected || cut ? (box.current?.offsetWidth ?? 0) : 0
    if (cut && width < roomPx) setReach((previous) => previous * 2)
    const inset = isSelected && width > roomPx ? width - roomPx + 8 * k : 0
    setHandleInset((previous) => (Math.abs(previous - inset) < 0.5 ? previous : inset))
  })
  const strut = Math.max(0, size * k * BASELINE_STRUT_EM)
  // The PDF starts the baseline at the element's point; CJK text is set a little lower there.
  const shift = hasCjk(element.text) ? CJK_BASELINE_SHIFT_MM : 0
  const baselineTop = (props.usableHeightMm - element.position.y + shift) * z
  // The strut puts the line's baseline exactly `strut` below the anchor's top, whatever the
  // font; the anchor is laid out `k` times larger and scaled down about that baseline's start.
  const anchorStyle = {
    left: element.position.x * z,
    top: baselineTop - strut,
    zIndex: isDragging ? 100 : isSelected ? 10 : 5,
    transformOrigin: `0 ${strut}px`,
    transform: k === 1 ? undefined : `scale(${1 / k})`,
    clipPath: `inset(-100000px calc(100% - ${Math.max(0, props.maxWidthPx) * k}px) -100000px -100000px)`,
    '--text-scale': k,
  } as CSSProperties
  const style: CSSProperties = {
    fontSize: size * k,
    fontFamily: mapFontToCSS(element.font),
    fontWeight: fontWeightOf(element.font),
    fontStyle: fontStyleOf(element.font),
    lineHeight: lineHeightEm(element.font),
    color: `rgb(${r}, ${g}, ${b})`,
    cursor: isDragging ? 'grabbing' : 'grab',
    touchAction: isDragging ? 'none' : 'manipulation',
  }
  return (
    <div className="text-anchor" style={anchorStyle}>
      <span className="text-anchor__strut" style={{ height: strut }} />
      <div
        ref={box}
        className={`canvas-element text-element ${stateClasses({ isSelected, isDragging, isResizing })}`}
        style={handleInset > 0 ? ({ ...style, '--handle-inset': `${handleInset}px` } as CSSProperties) : style}
        data-index={props.index}
        title={t('canvas.textTitle', '{{text}} - Drag to move or use arrow keys', { text: element.text })}
        aria-label={t('canvas.textLabel', 'Text element: {{text}} - Drag to move or use arrow keys to position', {
          text: element.text,
        })}
        onMouseDown={props.onMouseDown}
        onTouchStart={props.onTouchStart}
      >
        {element.text === '' ? <span className="text-element__placeholder">Text</span> : printed}
        {isSelected && (
          <ResizeHandle kind="text" focusable={false} label={t('canvas.resizeText', 'Resize text')} onResizeStart={props.onResizeStart} />
        )}
      </div>
    </div>
  )
}

export interface ImageElementProps extends StateFlags, ElementHandlers {
  element: StoredImageElement
  index: number
  url: string | undefined
  scale: number
  usableHeightMm: number
  usableWidthMm: number
}

/**
 * True when two pixel sizes have one aspect, up to the rounding of a copy's sides: a copy drawn
 * in place of a photo has the photo's shape, not its pixels.
 */
export function sameShape(a: NaturalSize, b: NaturalSize): boolean {
  if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return false
  const rounding = 1 / Math.min(a.width, a.height, b.width, b.height)
  return Math.abs(a.width / a.height - b.width / b.height) <= (a.width / a.height) * rounding
}

export function ImageElement(props: ImageElementProps) {
  const { t } = useTranslation()
  const { element, scale: z, isDragging, isSelected, index } = props
  const [natural, setNatural] = useState<{ src: string; width: number; height: number } | null>(null)
  const shown = useNativeImagePreview(element.image_data, props.url)
  // Read from the picture's head, so that its box has its shape before the picture has loaded.
  const seen = useMemo(() => (element.image_data ? pictureSeenSize(element.image_data) : null), [element.image_data])
  const known = shown.natural ?? (natural && natural.src === shown.url ? natural : null) ?? seen
  const size = imageDrawSizeMm(element.width, element.height, known, props.usableWidthMm)
  const box = elementBox(element.position.x, element.position.y, size.width * z, size.height * z, props.usableHeightMm * z, z)
  const style: CSSProperties = {
    left: box.left,
    top: box.top,
    width: box.width,
    height: box.height,
    cursor: isDragging ? 'grabbing' : 'grab',
    touchAction: isDragging ? 'none' : 'manipulation',
  }
  let content: ReactNode
  if (shown.url) content = (
      <img
        className="image-preview"
        src={shown.url}
        alt={`Image ${index + 1}`}
        // A photo's decode would hold the page's thread; the canvas goes on without it meanwhile.
        decoding="async"
        draggable={false}
        onLoad={(event) => {
          const img = event.currentTarget
          // A picture that loads as its head said draws nothing new: with a width or a height set
          // only its shape counts (a copy may be drawn), without either its pixels do.
          const loaded = { width: img.naturalWidth, height: img.naturalHeight }
          const sized = element.width != null || element.height != null
          if (seen && (sized ? sameShape(seen, loaded) : seen.width === loaded.width && seen.height === loaded.height)) return
          setNatural({ src: img.getAttribute('src') ?? '', width: img.naturalWidth, height: img.naturalHeight })
        }}
      />
    )
  // Bytes whose picture is still being made keep a plain box: the placeholder stands for none.
  else if (element.image_data && element.image_data.length > 0) content = <span className="element-placeholder image-pending" />
  else content = <span className="element-placeholder image-placeholder">IMG</span>
  return (
    <div
      className={`canvas-element image-element ${stateClasses(props)}`}
      style={style}
      data-index={index}
      title={t('canvas.imageTitle', 'Image - Drag to move or use arrow keys')}
      aria-label={t('canvas.imageLabel', 'Image element {{n}} - Drag to move or use arrow keys to position', { n: index + 1 })}
      onMouseDown={props.onMouseDown}
      onTouchStart={props.onTouchStart}
    >
      {content}
      {isSelected && (
        <ResizeHandle kind="image" focusable={false} label={t('canvas.resizeImage', 'Resize image')} onResizeStart={props.onResizeStart} />
      )}
    </div>
  )
}
