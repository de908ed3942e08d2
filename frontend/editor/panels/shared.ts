// Pieces the text and image editors share.

import { useEffect, useRef, type RefObject } from 'react'
import type { Position } from '../../foundation/model'
import type { PositionBounds } from '../context'
import type { TimedMessage } from './useTimedMessage'
import { oneDecimal } from './textRules'

/** Each coordinate limited to the bounds (a NaN one becomes the minimum), and whether either moved. */
export function clampPosition(
  position: Position,
  bounds: PositionBounds,
  limit: (value: number, min: number, max: number) => number,
): { clamped: Position; changed: boolean } {
  const clamped = { x: limit(position.x, bounds.minX, bounds.maxX), y: limit(position.y, bounds.minY, bounds.maxY) }
  return { clamped, changed: clamped.x !== position.x || clamped.y !== position.y }
}

/**
 * The position limited to the bounds; when it had to move, the panel says where elements may go,
 * otherwise an earlier such notice leaves.
 */
export function clampPositionWithNotice(
  position: Position,
  bounds: PositionBounds,
  limit: (value: number, min: number, max: number) => number,
  notice: TimedMessage,
  t: (key: string, values: Record<string, string>) => string,
): Position {
  const { clamped, changed } = clampPosition(position, bounds, limit)
  if (changed) {
    notice.show(
      t('validation.positionClamped', {
        minX: oneDecimal(bounds.minX),
        maxX: oneDecimal(bounds.maxX),
        minY: oneDecimal(bounds.minY),
        maxY: oneDecimal(bounds.maxY),
      }),
    )
  } else {
    notice.clear()
  }
  return clamped
}

/** Keeps the selection inside the list: an index past its end selects the last entry. */
export function useSelectionGuard(index: number | null, length: number, select: (index: number) => void): void {
  useEffect(() => {
    if (length <= 0) return
    const clamped = index === null || !Number.isFinite(index) ? 0 : Math.max(0, Math.min(length - 1, Math.trunc(index)))
    if (clamped !== index) select(clamped)
  }, [index, length, select])
}

/**
 * True while the keyboard focus is on the page canvas: the user picked an element there and its
 * arrow keys must keep moving it, so the panels leave the focus where it is.
 */
export function focusIsOnCanvas(): boolean {
  const active = typeof document === 'undefined' ? null : document.activeElement
  return active instanceof Element && active.closest('.canvas') !== null
}

/** One frame after a different element is shown, the keyboard focus moves to the main field. */
export function useFocusOnNewId(id: string, target: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (!focusIsOnCanvas()) target.current?.focus()
    })
    return () => cancelAnimationFrame(frame)
  }, [id, target])
}

/** While any message shows, each Escape dismisses the first one shown, in the given order. */
export function useEscapeOrder(messages: readonly TimedMessage[]): void {
  const latest = useRef(messages)
  latest.current = messages
  const anyShown = messages.some((m) => m.message !== null)
  useEffect(() => {
    if (!anyShown) return
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return
      const first = latest.current.find((m) => m.message !== null)
      if (!first) return
      event.preventDefault()
      first.clear()
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [anyShown])
}
