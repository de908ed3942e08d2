// Resizing the selected element through its corner handle: pointer moves applied once per
// animation frame, a one-dimensional resize locked to the first axis that travels 5 px.

import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import type { ElementKind } from './types'
import {
  computeResizeResult,
  fontSizePx,
  imageResizeStart,
  type AxisLock,
  type ResizeStart,
} from './geometry'
import { useTouchSuppression } from './useTouchSuppression'

export interface ResizePointer {
  clientX: number
  clientY: number
  shiftKey?: boolean
  preventDefault(): void
  stopPropagation(): void
}

export interface ResizeTarget {
  kind: ElementKind
  index: number
  /** Images only: width and height follow the pointer separately. */
  allowFreeRatio?: boolean
}

export interface ResizeState {
  kind: ElementKind
  index: number
  pointerX: number
  pointerY: number
  start: ResizeStart
}

export interface CanvasResizeOptions {
  qrCodeElements: readonly StoredQRElement[]
  textElements: readonly StoredTextElement[]
  imageElements: readonly StoredImageElement[]
  zoom: number
  marginAreaRef: RefObject<HTMLElement | null>
  handleResizeQR: (index: number, sizePx: number) => void
  handleResizeText: (index: number, fontSizePt: number) => void
  handleResizeImage: (index: number, widthMm: number, heightMm: number) => void
  onResizeStateChange?: ((resizing: boolean) => void) | undefined
}

export interface CanvasResize {
  resizeState: ResizeState | null
  handleResizeStart: (pointer: ResizePointer, target: ResizeTarget, isTouch: boolean) => void
  pointerFromMouse: (event: { clientX: number; clientY: number; shiftKey: boolean; preventDefault(): void; stopPropagation(): void }) => ResizePointer
  pointerFromTouch: (event: { touches: ArrayLike<{ clientX: number; clientY: number }>; preventDefault(): void; stopPropagation(): void }) => ResizePointer | undefined
}

interface Point {
  clientX: number
  clientY: number
}

export function useCanvasResize(options: CanvasResizeOptions): CanvasResize {
  const [resizeState, setResizeState] = useState<ResizeState | null>(null)
  const latest = useRef(options)
  latest.current = options
  const resize = useRef<ResizeState | null>(null)
  const lock = useRef<AxisLock>(null)
  const { active: touchActive, hold: holdTouch, releaseLater: releaseTouchLater } = useTouchSuppression()
  const lastMouse = useRef<Point | null>(null)
  const lastTouch = useRef<Point | null>(null)
  const frame = useRef<number | null>(null)
  const detach = useRef<(() => void) | null>(null)

  const runFrame = useCallback(() => {
    frame.current = null
    const state = resize.current
    const area = latest.current.marginAreaRef.current
    const pointer = lastTouch.current ?? lastMouse.current
    lastTouch.current = null
    if (!state || !area || !pointer) return
    const { zoom } = latest.current
    if (!Number.isFinite(zoom) || zoom <= 0) return
    const rect = area.getBoundingClientRect()
    const dx = pointer.clientX - rect.left - state.pointerX
    const dy = pointer.clientY - rect.top - state.pointerY
    const result = computeResizeResult(state.start, dx, dy, zoom, lock.current)
    lock.current = result.lock
    if (result.kind === 'qr') latest.current.handleResizeQR(state.index, result.sizePx)
    else if (result.kind === 'text') latest.current.handleResizeText(state.index, result.fontSizePt)
    else latest.current.handleResizeImage(state.index, result.widthMm, result.heightMm)
  }, [])

  const requestFrame = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(runFrame)
  }, [runFrame])

  const endResize = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current)
    frame.current = null
    detach.current?.()
    detach.current = null
    lock.current = null
    lastMouse.current = null
    lastTouch.current = null
    if (!resize.current) return
    resize.current = null
    setResizeState(null)
    latest.current.onResizeStateChange?.(false)
  }, [])

  const handleResizeStart = useCallback(
    (pointer: ResizePointer, target: ResizeTarget, isTouch: boolean) => {
      pointer.stopPropagation()
      if (!isTouch && touchActive.current) return
      const o = latest.current
      const area = o.marginAreaRef.current
      if (!area) return
      const z = o.zoom
      let start: ResizeStart
      if (target.kind === 'qr') {
        const qr = o.qrCodeElements[target.index]
        if (!qr) return
        start = { kind: 'qr', startSizePx: qr.options.size }
      } else if (target.kind === 'text') {
        const text = o.textElements[target.index]
        if (!text) return
        start = { kind: 'text', startHeightPx: fontSizePx(text.font_size, z) }
      } else {
        const image = o.imageElements[target.index]
        if (!image) return
        start = imageResizeStart(image.width, image.height, z, isTouch || !target.allowFreeRatio)
      }
      endResize()
      if (isTouch) {
        holdTouch()
      }
      const rect = area.getBoundingClientRect()
      const state: ResizeState = {
        kind: target.kind,
        index: target.index,
        pointerX: pointer.clientX - rect.left,
        pointerY: pointer.clientY - rect.top,
        start,
      }
      lock.current = null
      resize.current = state
      setResizeState(state)
      o.onResizeStateChange?.(true)

      const onMouseMove = (e: MouseEvent) => {
        if (touchActive.current) return
        lastMouse.current = { clientX: e.clientX, clientY: e.clientY }
        requestFrame()
      }
      const onMouseUp = () => {
        if (touchActive.current) return
        endResize()
      }
      const finishTouch = () => {
        endResize()
        releaseTouchLater()
      }
      const onTouchMove = (e: TouchEvent) => {
        if (e.touches.length !== 1) {
          finishTouch()
          return
        }
        if (e.cancelable) e.preventDefault()
        const t = e.touches[0] as Touch
        lastTouch.current = { clientX: t.clientX, clientY: t.clientY }
        requestFrame()
      }
      const onTouchStart = (e: TouchEvent) => {
        if (e.touches.length > 1) finishTouch()
      }
      document.addEventListener('mousemove', onMouseMove)
      document.addEventListener('mouseup', onMouseUp)
      if (isTouch) {
        document.addEventListener('touchmove', onTouchMove, { passive: false })
        document.addEventListener('touchstart', onTouchStart)
        document.addEventListener('touchend', finishTouch)
        document.addEventListener('touchcancel', finishTouch)
      }
      detach.current = () => {
        document.removeEventListener('mousemove', onMouseMove)
        document.removeEventListener('mouseup', onMouseUp)
        document.removeEventListener('touchmove', onTouchMove)
        document.removeEventListener('touchstart', onTouchStart)
        document.removeEventListener('touchend', finishTouch)
        document.removeEventListener('touchcancel', finishTouch)
      }
    },
    [endResize, holdTouch, releaseTouchLater, requestFrame],
  )

  useEffect(() => endResize, [endResize])

  const pointerFromMouse = useCallback<CanvasResize['pointerFromMouse']>(
    (event) => ({
      clientX: event.clientX,
      clientY: event.clientY,
      shiftKey: event.shiftKey,
      preventDefault: () => event.preventDefault(),
      stopPropagation: () => event.stopPropagation(),
    }),
    [],
  )

  const pointerFromTouch = useCallback<CanvasResize['pointerFromTouch']>((event) => {
    if (event.touches.length !== 1) return undefined
    const t = event.touches[0] as Point
    return {
      clientX: t.clientX,
      clientY: t.clientY,
      preventDefault: () => event.preventDefault(),
      stopPropagation: () => event.stopPropagation(),
    }
  }, [])

  return { resizeState, handleResizeStart, pointerFromMouse, pointerFromTouch }
}
