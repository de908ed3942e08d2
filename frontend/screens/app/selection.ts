// Which element is selected: one kind and an index into its list, never two kinds at once.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import type { SelectedElementKind } from '../../editor/context'

export type ElementKind = 'qr' | 'text' | 'image'

export interface SelectionState {
  selectedElement: SelectedElementKind
  selectedQRIndex: number | null
  selectedTextIndex: number | null
  selectedImageIndex: number | null
}

export const NO_SELECTION: SelectionState = Object.freeze({
  selectedElement: null,
  selectedQRIndex: null,
  selectedTextIndex: null,
  selectedImageIndex: null,
})

const isIndexIn = (index: unknown, length: number): index is number =>
  typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < length

/** Selects index i of the kind, or nothing when i is not an index of its list. */
export function selectionFor(kind: ElementKind, index: unknown, length: number): SelectionState {
  if (!isIndexIn(index, length)) return NO_SELECTION
  return {
    selectedElement: kind,
    selectedQRIndex: kind === 'qr' ? index : null,
    selectedTextIndex: kind === 'text' ? index : null,
    selectedImageIndex: kind === 'image' ? index : null,
  }
}

export function selectedIndexOf(state: SelectionState, kind: ElementKind): number | null {
  if (state.selectedElement !== kind) return null
  return kind === 'qr' ? state.selectedQRIndex : kind === 'text' ? state.selectedTextIndex : state.selectedImageIndex
}

/** The selection after element `index` of the kind was removed. */
export function adjustSelectionAfterDeletion(state: SelectionState, kind: ElementKind, index: number): SelectionState {
  const selected = selectedIndexOf(state, kind)
  if (selected === null) return state
  if (selected === index) return NO_SELECTION
  if (selected > index) return selectionFor(kind, selected - 1, Number.POSITIVE_INFINITY)
  return state
}

/** The selection with lists of these lengths: a selected index past its list clears it all. */
export function fitSelectionToLengths(
  state: SelectionState,
  lengths: { qr: number; text: number; image: number },
): SelectionState {
  const kind = state.selectedElement
  if (kind === null) return state
  const selected = selectedIndexOf(state, kind)
  return selected === null || selected >= lengths[kind] ? NO_SELECTION : state
}

export interface ElementSelection extends SelectionState {
  selectQR: (index: number) => void
  selectText: (index: number) => void
  selectImage: (index: number) => void
  clearSelection: () => void
  adjustIndicesAfterDeletion: (kind: ElementKind, index: number) => void
  /** For an element appended in the same update, before its list has grown on screen. */
  selectAppended: (kind: ElementKind, index: number) => void
}

export function useElementSelection(
  qrCodeElements: readonly unknown[],
  textElements: readonly unknown[],
  imageElements: readonly unknown[],
): ElementSelection {
  const [state, setState] = useState<SelectionState>(NO_SELECTION)
  const lengthsRef = useRef({ qr: 0, text: 0, image: 0 })
  lengthsRef.current = { qr: qrCodeElements.length, text: textElements.length, image: imageElements.length }

  const qrLength = qrCodeElements.length
  const textLength = textElements.length
  const imageLength = imageElements.length
  useEffect(() => {
    setState((current) => fitSelectionToLengths(current, { qr: qrLength, text: textLength, image: imageLength }))
  }, [qrLength, textLength, imageLength])

  const selectQR = useCallback((i: number) => setState(selectionFor('qr', i, lengthsRef.current.qr)), [])
  const selectText = useCallback((i: number) => setState(selectionFor('text', i, lengthsRef.current.text)), [])
  const selectImage = useCallback((i: number) => setState(selectionFor('image', i, lengthsRef.current.image)), [])
  const clearSelection = useCallback(() => setState(NO_SELECTION), [])
  const adjustIndicesAfterDeletion = useCallback(
    (kind: ElementKind, index: number) => setState((current) => adjustSelectionAfterDeletion(current, kind, index)),
    [],
  )

  const selectAppended = useCallback(
    (kind: ElementKind, index: number) => setState(selectionFor(kind, index, Number.POSITIVE_INFINITY)),
    [],
  )

  return useMemo(
    () => ({ ...state, selectQR, selectText, selectImage, clearSelection, adjustIndicesAfterDeletion, selectAppended }),
    [state, selectQR, selectText, selectImage, clearSelection, adjustIndicesAfterDeletion, selectAppended],
  )
}
