// Keyboard shortcuts of the main screen: delete, nudge, undo, redo and zoom.

import { useEffect, useRef } from 'react'
import { PIXELS_TO_MM, type PositionBounds, type SelectedElementKind } from '../../editor/context'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import { detectOS } from '../../foundation/platform'

export interface KeyboardShortcutsInput {
  selectedElement: SelectedElementKind
  selectedQRIndex: number | null
  selectedTextIndex: number | null
  selectedImageIndex: number | null
  qrCodeElements: StoredQRElement[]
  textElements: StoredTextElement[]
  imageElements: StoredImageElement[]
  positionBounds: PositionBounds
  onDeleteQR: (index: number) => void
  onDeleteText: (index: number) => void
  onDeleteImage: (index: number) => void
  onUpdateQRPosition: (index: number, x: number, y: number) => void
  onUpdateTextPosition: (index: number, x: number, y: number) => void
  onUpdateImagePosition: (index: number, x: number, y: number) => void
  onUndo: () => void
  onRedo: () => void
  onZoomIn: () => void
  onZoomOut: () => void
  onZoomReset: () => void
}

const NUDGE_MM = 1
const NUDGE_FAST_MM = 5

/** `value` within `low`..`high`; the lower limit wins when the range is empty. */
function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high))
}

// Inputs whose keys do not edit a value: shortcuts act as anywhere else.
const NON_EDITING_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'color', 'file', 'image', 'hidden'])

/** A control that owns its keys: Backspace or an arrow there must never touch the page design. */
function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true
  if (target instanceof HTMLInputElement) return !NON_EDITING_INPUTS.has(target.type)
  return target.isContentEditable
}

type HistoryAction = 'undo' | 'redo' | null

function historyAction(event: KeyboardEvent, modifier: boolean): HistoryAction {
  if (!modifier) return null
  const key = event.key.toLowerCase()
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo'
  if (key === 'y') return 'redo'
  return null
}

export function useKeyboardShortcuts(input: KeyboardShortcutsInput): void {
  // Lists and handlers are read at key time so a stale listener never moves an old copy.
  const latest = useRef(input)
  latest.current = input
  const { selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex, positionBounds } = input

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // An open modal dialog owns the keyboard; the page underneath must not change.
      if (event.target instanceof Element && event.target.closest('[aria-modal="true"]')) return
      const current = latest.current
      const mac = detectOS() === 'macos'
      const modifier = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey

      const history = historyAction(event, modifier)
      const runHistory = () => {
        if (history === 'undo') current.onUndo()
        else if (history === 'redo') current.onRedo()
      }

      if (isTextField(event.target)) {
        // The design's history wins over the field's own; every other key stays the field's.
        if (history) {
          event.preventDefault()
          runHistory()
        }
        return
      }

      const index =
        selectedElement === 'qr'
          ? selectedQRIndex
          : selectedElement === 'text'
            ? selectedTextIndex
            : selectedElement === 'image'
              ? selectedImageIndex
              : null

      if ((event.key === 'Delete' || event.key === 'Backspace') && index !== null) {
        if (selectedElement === 'qr') current.onDeleteQR(index)
        else if (selectedElement === 'text') current.onDeleteText(index)
        else if (selectedElement === 'image') current.onDeleteImage(index)
      }

      // The canvas moves the selected element by the same rule; when it already has (and so
      // prevented the default), a second move would count the key press twice.
      const arrow = event.key.startsWith('Arrow') && !event.defaultPrevented ? event.key : null
      if (arrow && index !== null && (arrow === 'ArrowLeft' || arrow === 'ArrowRight' || arrow === 'ArrowUp' || arrow === 'ArrowDown')) {
        const step = event.shiftKey ? NUDGE_FAST_MM : NUDGE_MM
        const dx = arrow === 'ArrowLeft' ? -step : arrow === 'ArrowRight' ? step : 0
        const dy = arrow === 'ArrowUp' ? step : arrow === 'ArrowDown' ? -step : 0
        const { minX, maxX, minY, maxY } = positionBounds
        if (selectedElement === 'qr') {
          const element = current.qrCodeElements[index]
          if (element) {
            event.preventDefault()
            const size = element.options.size / PIXELS_TO_MM
            current.onUpdateQRPosition(
              index,
              clamp(element.position.x + dx, minX, maxX - size),
              clamp(element.position.y + dy, minY, maxY - size),
            )
          }
        } else if (selectedElement === 'text') {
          const element = current.textElements[index]
          if (element) {
            event.preventDefault()
            current.onUpdateTextPosition(
              index,
              clamp(element.position.x + dx, minX, maxX),
              clamp(element.position.y + dy, minY, maxY),
            )
          }
        } else if (selectedElement === 'image') {
          const element = current.imageElements[index]
          if (element) {
            event.preventDefault()
            const width = element.width ?? 0
            const height = element.height ?? 0
            current.onUpdateImagePosition(
              index,
              clamp(element.position.x + dx, minX, maxX - width),
              clamp(element.position.y + dy, minY, maxY - height),
            )
          }
        }
      }

      if (history) {
        event.preventDefault()
        runHistory()
        return
      }
      if (!modifier) return
      if (event.key === '+' || event.key === '=') {
        event.preventDefault()
        current.onZoomIn()
      } else if (event.key === '-') {
        event.preventDefault()
        current.onZoomOut()
      } else if (event.key === '0') {
        event.preventDefault()
        current.onZoomReset()
      }
    }
    window.addEventListener('keydown', onKeyDown)
    return () => window.removeEventListener('keydown', onKeyDown)
  }, [selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex, positionBounds])
}
