// Moving elements with the mouse (one move per animation frame, from the latest pointer) or one
// finger (each counting move at once, after a 10 px start threshold). During the gesture only the
// dragged element's own box moves on the page; the design takes its new place once, at release.

import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import type { ElementKind, PositionBounds } from './types'
import { clampPositionToBounds, TOUCH_START_THRESHOLD_PX } from './geometry'
import { useTouchSuppression } from './useTouchSuppression'

export interface DragState {
  kind: ElementKind
  index: number
  /** Pointer start relative to the margin area's top-left corner, pixels. */
  pointerX: number
  pointerY: number
  /** The element's start corner, millimetres. */
  startX: number
  startY: number
  width?: number | undefined
  height?: number | undefined
  /** The margin area's screen position at the start. */
  areaLeft: number
  areaTop: number
}

type PositionHandler = (index: number, x: number, y: number) => void

export interface CanvasDragOptions {
  marginAreaRef: RefObject<HTMLElement | null>
  handleUpdateQRPosition: PositionHandler
  handleUpdateTextPosition: PositionHandler
  handleUpdateImagePosition: PositionHandler
  positionBounds: PositionBounds
  zoom: number
  onDragStateChange?: ((dragging: boolean) => void) | undefined
}

export interface PointerLike {
  clientX: number
  clientY: number
}

interface PressEvent extends PointerLike {
  preventDefault(): void
  stopPropagation(): void
}

interface TouchStartEvent {
  touches: ArrayLike<PointerLike>
}

export type DragStarter<E> = (
  event: E,
  kind: ElementKind,
  startX: number,
  startY: number,
  index: number,
  width?: number,
  height?: number,
) => void

export interface CanvasDrag {
  dragState: DragState | null
  handleMouseDown: DragStarter<PressEvent>
  handleTouchStart: DragStarter<TouchStartEvent>
  /** True while mouse events that follow a touch are ignored. */
  isTouchActive: () => boolean
}

export function useCanvasDrag(options: CanvasDragOptions): CanvasDrag {
  const [dragState, setDragState] = useState<DragState | null>(null)
  const latest = useRef(options)
  latest.current = options
  const drag = useRef<DragState | null>(null)
  const { active: touchActive, hold: holdTouch, releaseLater: releaseTouchLater } = useTouchSuppression()
  const touchStartPoint = useRef<PointerLike | null>(null)
  const lastMouse = useRef<PointerLike | null>(null)
  const frame = useRef<number | null>(null)
  const detach = useRef<(() => void) | null>(null)
  // Where the element is shown now, to be stored at release, and the box moved meanwhile.
  const pending = useRef<{ x: number; y: number } | null>(null)
  const moved = useRef<HTMLElement | null>(null)

  const apply = useCallback((pointer: PointerLike) => {
    const state = drag.current
    if (!state) return
    const { zoom, positionBounds } = latest.current
    if (!Number.isFinite(zoom) || zoom <= 0) return
    const dx = (pointer.clientX - state.areaLeft - state.pointerX) / zoom
    const dy = -(pointer.clientY - state.areaTop - state.pointerY) / zoom
    const next = clampPositionToBounds(
      positionBounds,
      state.startX + dx,
      state.startY + dy,
      state.startX,
      state.startY,
      state.width,
      state.height,
    )
    pending.current = next
    if (!moved.current) {
      const found = latest.current.marginAreaRef.current?.querySelector<HTMLElement>(
        `.${state.kind}-element[data-index="${state.index}"]`,
      )
      // A text is drawn inside its anchor, which cuts it at the page's edge: the anchor moves.
      moved.current = found ? (found.closest<HTMLElement>('.text-anchor') ?? found) : null
    }
    const node = moved.current
    if (node) node.style.translate = `${(next.x - state.startX) * zoom}px ${-(next.y - state.startY) * zoom}px`
  }, [])

  /** Stores the place shown, once, and hands the box back to the design's place. */
  const commit = useCallback(() => {
    const state = drag.current
    const next = pending.current
    const node = moved.current
    pending.current = null
    moved.current = null
    if (state && next) {
      const handler =
        state.kind === 'qr'
          ? latest.current.handleUpdateQRPosition
          : state.kind === 'text'
            ? latest.current.handleUpdateTextPosition
            : latest.current.handleUpdateImagePosition
      handler(state.index, next.x, next.y)
    }
    // The store's update renders in this same turn, before anything is painted: the box never
    // shows at its old place in between.
    if (node) node.style.translate = ''
  }, [])

  const cancelFrame = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current)
    frame.current = null
  }

  const endDrag = useCallback(() => {
    cancelFrame()
    detach.current?.()
    detach.current = null
    lastMouse.current = null
    touchStartPoint.current = null
    if (!drag.current) return
    commit()
    drag.current = null
    setDragState(null)
    latest.current.onDragStateChange?.(false)
  }, [commit])

  const begin = useCallback(
    (pointer: PointerLike, kind: ElementKind, startX: number, startY: number, index: number, width?: number, height?: number): boolean => {
      const area = latest.current.marginAreaRef.current
      if (!area) return false
      endDrag()
      const rect = area.getBoundingClientRect()
      const state: DragState = {
        kind,
        index,
        pointerX: pointer.clientX - rect.left,
        pointerY: pointer.clientY - rect.top,
        startX,
        startY,
        width,
        height,
        areaLeft: rect.left,
        areaTop: rect.top,
      }
      drag.current = state
      setDragState(state)
      latest.current.onDragStateChange?.(true)
      return true
    },
    [endDrag],
  )

  const handleMouseDown = useCallback<DragStarter<PressEvent>>(
    (event, kind, startX, startY, index, width, height) => {
      event.preventDefault()
      event.stopPropagation()
      if (touchActive.current) return
      if (!begin(event, kind, startX, startY, index, width, height)) return
      const onMove = (e: MouseEvent) => {
        lastMouse.current = { clientX: e.clientX, clientY: e.clientY }
        if (frame.current !== null) return
        frame.current = requestAnimationFrame(() => {
          frame.current = null
          if (lastMouse.current) apply(lastMouse.current)
        })
      }
      const onUp = () => {
        if (touchActive.current) return
        endDrag()
      }
      document.addEventListener('mousemove', onMove)
      document.addEventListener('mouseup', onUp)
      detach.current = () => {
        document.removeEventListener('mousemove', onMove)
        document.removeEventListener('mouseup', onUp)
      }
    },
    [apply, begin, endDrag],
  )

  const handleTouchStart = useCallback<DragStarter<TouchStartEvent>>(
    (event, kind, startX, startY, index, width, height) => {
      if (event.touches.length !== 1) return
      const touch = event.touches[0] as PointerLike
      holdTouch()
      if (!begin(touch, kind, startX, startY, index, width, height)) {
        releaseTouchLater()
        return
      }
      touchStartPoint.current = { clientX: touch.clientX, clientY: touch.clientY }
      const finish = () => {
        endDrag()
        releaseTouchLater()
      }
      const onMove = (e: TouchEvent) => {
        if (e.touches.length !== 1) {
          finish()
          return
        }
        const point = e.touches[0] as Touch
        const origin = touchStartPoint.current
        if (origin) {
          if (Math.hypot(point.clientX - origin.clientX, point.clientY - origin.clientY) < TOUCH_START_THRESHOLD_PX) return
          touchStartPoint.current = null
        }
        // The finger moves the element, not the page under it.
        if (e.cancelable) e.preventDefault()
        apply(point)
      }
      const onSecondFinger = (e: TouchEvent) => {
        if (e.touches.length > 1) finish()
      }
      document.addEventListener('touchmove', onMove, { passive: false })
      document.addEventListener('touchstart', onSecondFinger)
      document.addEventListener('touchend', finish)
      document.addEventListener('touchcancel', finish)
      detach.current = () => {
        document.removeEventListener('touchmove', onMove)
        document.removeEventListener('touchstart', onSecondFinger)
        document.removeEventListener('touchend', finish)
        document.removeEventListener('touchcancel', finish)
      }
    },
    [apply, begin, endDrag, holdTouch, releaseTouchLater],
  )

  useEffect(() => endDrag, [endDrag])

  const isTouchActive = useCallback(() => touchActive.current, [])
  return { dragState, handleMouseDown, handleTouchStart, isTouchActive }
}
