import { useCallback, useEffect, useRef, type KeyboardEvent, type MouseEvent } from 'react'

export type ResizeSide = 'left' | 'right'

export interface ResizeHandleProps {
  /** Which side bar the bar belongs to; decides which way a move widens it. */
  side: ResizeSide
  /** Pixels. */
  currentWidth: number
  onResize: (width: number) => void
  minWidth?: number
  maxWidth?: number
  ariaLabel?: string
}

const KEY_STEP_PX = 5
const KEY_STEP_SHIFT_PX = 10

function clamp(value: number, min: number, max: number): number {
  return Math.max(min, Math.min(value, max))
}

// In a right-to-left layout the side bars swap places, so their inner edges do too.
function isMirrored(element: Element | null): boolean {
  return element?.closest('[dir]')?.getAttribute('dir') === 'rtl'
}

interface Drag {
  startX: number
  startWidth: number
  mirrored: boolean
  move: (event: globalThis.MouseEvent) => void
  up: () => void
  cursor: string
  userSelect: string
}

/** The resize bar on a side bar's inner edge; it only reports widths, the owner keeps them. */
export function ResizeHandle({
  side,
  currentWidth,
  onResize,
  minWidth = 150,
  maxWidth = 500,
  ariaLabel,
}: ResizeHandleProps) {
  const drag = useRef<Drag | null>(null)
  // The latest props, so a running drag reports through the current callback and limits.
  const latest = useRef({ side, onResize, minWidth, maxWidth })
  latest.current = { side, onResize, minWidth, maxWidth }

  const endDrag = useCallback(() => {
    const running = drag.current
    if (!running) return
    drag.current = null
    document.removeEventListener('mousemove', running.move)
    document.removeEventListener('mouseup', running.up)
    document.body.style.cursor = running.cursor
    document.body.style.userSelect = running.userSelect
  }, [])

  useEffect(() => endDrag, [endDrag])

  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault()
    event.stopPropagation()
    if (drag.current) return
    const move = (e: globalThis.MouseEvent) => {
      const running = drag.current
      if (!running) return
      const { side: s, onResize: report, minWidth: min, maxWidth: max } = latest.current
      const growsRightwards = (s === 'left') !== running.mirrored
      const offset = growsRightwards ? e.clientX - running.startX : running.startX - e.clientX
      report(clamp(running.startWidth + offset, min, max))
    }
    drag.current = {
      startX: event.clientX,
      startWidth: currentWidth,
      mirrored: isMirrored(event.currentTarget),
      move,
      up: endDrag,
      cursor: document.body.style.cursor,
      userSelect: document.body.style.userSelect,
    }
    document.body.style.cursor = 'col-resize'
    document.body.style.userSelect = 'none'
    document.addEventListener('mousemove', move)
    document.addEventListener('mouseup', endDrag)
  }

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return
    event.preventDefault()
    const step = event.shiftKey ? KEY_STEP_SHIFT_PX : KEY_STEP_PX
    const growsRightwards = (side === 'left') !== isMirrored(event.currentTarget)
    const widens = growsRightwards ? event.key === 'ArrowRight' : event.key === 'ArrowLeft'
    onResize(clamp(currentWidth + (widens ? step : -step), minWidth, maxWidth))
  }

  return (
    <div
      className={`sidebar-resize-handle sidebar-resize-handle--${side}`}
      data-side={side}
    >
      <div
        className="resize-handle-bar"
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label={ariaLabel ?? `Resize ${side} sidebar`}
        aria-valuenow={currentWidth}
        aria-valuemin={minWidth}
        aria-valuemax={maxWidth}
        onMouseDown={onMouseDown}
        onKeyDown={onKeyDown}
      />
    </div>
  )
}
