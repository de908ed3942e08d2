// Arrow-key moves of the selected element.

import type { PositionBounds } from './types'
import { clampPositionToBounds, KEYBOARD_SHIFT_STEP_MM, KEYBOARD_STEP_MM } from './geometry'

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'url', 'password'])

/** True when the focused field keeps this arrow key for itself. */
export function arrowKeyBelongsToField(target: EventTarget | null, key: string): boolean {
  if (!(target instanceof HTMLElement)) return false
  if (target instanceof HTMLTextAreaElement || target.isContentEditable) return true
  if (target instanceof HTMLInputElement) {
    if (TEXT_INPUT_TYPES.has(target.type)) return true
    return key === 'ArrowLeft' || key === 'ArrowRight'
  }
  if (target instanceof HTMLSelectElement) return key === 'ArrowLeft' || key === 'ArrowRight'
  return false
}

/** The step of an arrow key in millimetres, or null for any other key. */
export function arrowStep(key: string, shift: boolean): { dx: number; dy: number } | null {
  const s = shift ? KEYBOARD_SHIFT_STEP_MM : KEYBOARD_STEP_MM
  switch (key) {
    case 'ArrowLeft':
      return { dx: -s, dy: 0 }
    case 'ArrowRight':
      return { dx: s, dy: 0 }
    case 'ArrowUp':
      return { dx: 0, dy: s }
    case 'ArrowDown':
      return { dx: 0, dy: -s }
    default:
      return null
  }
}

/** The position after an arrow key, clamped into the bounds with the current one as fallback. */
export function keyboardMove(
  position: { x: number; y: number },
  step: { dx: number; dy: number },
  bounds: PositionBounds,
  width?: number | null,
  height?: number | null,
): { x: number; y: number } {
  return clampPositionToBounds(bounds, position.x + step.dx, position.y + step.dy, position.x, position.y, width, height)
}
