// What the user does to an element (delete, move, resize, add, edit), written once for every
// kind: a kind differs only in the design list that holds it and the words that ask before a delete.

import type { Dispatch, SetStateAction } from 'react'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import type { ConfirmationAsk } from './confirmation'
import {
  deleteImageConfirmation,
  deleteQRConfirmation,
  deleteTextConfirmation,
  generateElementId,
  newImageElement,
  newQRElement,
  newTextElement,
  type ConfirmationText,
} from './design'
import type { AppStateSnapshot } from './history'
import { selectedIndexOf, type ElementKind, type SelectionState } from './selection'

export interface ElementOf {
  qr: StoredQRElement
  text: StoredTextElement
  image: StoredImageElement
}

/** The design's list for each kind. */
export const LIST_KEY = {
  qr: 'qrCodeElements',
  text: 'textElements',
  image: 'imageElements',
} as const satisfies Record<ElementKind, keyof AppStateSnapshot>

const DELETE_CONFIRMATION: { [K in ElementKind]: (element: ElementOf[K], index: number) => ConfirmationText } = {
  qr: deleteQRConfirmation,
  text: deleteTextConfirmation,
  image: (_element, index) => deleteImageConfirmation(index),
}

const NEW_ELEMENT: { [K in ElementKind]: (id: string, position: { x: number; y: number }) => ElementOf[K] } = {
  qr: newQRElement,
  text: newTextElement,
  image: newImageElement,
}

const CONFIRM_DELETE = { confirmLabel: 'Delete', cancelLabel: 'Cancel', variant: 'danger' } as const

export const validIndex = (index: unknown, length: number): index is number =>
  typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < length

export function replaceAt<T>(list: T[], index: number, make: (item: T) => T): T[] {
  if (!validIndex(index, list.length)) return list
  const next = list.slice()
  next[index] = make(list[index] as T)
  return next
}

type Lists = { [K in ElementKind]: Dispatch<SetStateAction<ElementOf[K][]>> }

export interface ElementActionNeeds {
  snapshotRef: { readonly current: AppStateSnapshot }
  selectionRef: { readonly current: SelectionState }
  setLists: Lists
  requestConfirmation: (ask: ConfirmationAsk, action: () => void) => void
  adjustIndicesAfterDeletion: (kind: ElementKind, index: number) => void
  selectAppended: (kind: ElementKind, index: number) => void
  clearSelection: () => void
  /** Where a new element of the kind goes on the page. */
  placeFor: (kind: ElementKind) => { x: number; y: number }
}

export interface ElementActions {
  /** Asks first; the element is found again by its id when the user confirms. */
  deleteElement: (kind: ElementKind, index: number) => void
  moveElement: (kind: ElementKind, index: number, x: number, y: number) => void
  /** Writes what `change` makes of the element; false when the index is stale or change gives null (nothing to do). */
  changeElement: <K extends ElementKind>(kind: K, index: number, change: (element: ElementOf[K]) => ElementOf[K] | null) => boolean
  /** Writes the selected element of the kind over; false when none of the kind is selected. */
  replaceSelected: <K extends ElementKind>(kind: K, make: (element: ElementOf[K]) => ElementOf[K]) => boolean
  /** Appends and selects. */
  appendElement: <K extends ElementKind>(kind: K, element: ElementOf[K]) => void
  /** A second press on the same kind only deselects, so the panel offers a new element. */
  addElement: (kind: ElementKind) => void
}

export function makeElementActions(needs: ElementActionNeeds): ElementActions {
  const { snapshotRef, selectionRef, setLists } = needs
  const listOf = <K extends ElementKind>(kind: K): ElementOf[K][] =>
    snapshotRef.current[LIST_KEY[kind]] as ElementOf[K][]
  const setList = <K extends ElementKind>(kind: K, update: (list: ElementOf[K][]) => ElementOf[K][]) =>
    (setLists[kind] as Dispatch<SetStateAction<ElementOf[K][]>>)(update)

  const appendElement = <K extends ElementKind>(kind: K, element: ElementOf[K]) => {
    const length = listOf(kind).length
    setList(kind, (current) => [...current, element])
    needs.selectAppended(kind, length)
  }

  return {
    deleteElement: (kind, index) => {
      const list = listOf(kind)
      const element = list[index]
      if (!validIndex(index, list.length) || !element) return
      const id = element.id
      const ask = (DELETE_CONFIRMATION[kind] as (e: typeof element, i: number) => ConfirmationText)(element, index)
      needs.requestConfirmation({ ...ask, ...CONFIRM_DELETE }, () => {
        const at = listOf(kind).findIndex((e) => e.id === id)
        if (at < 0) return
        needs.adjustIndicesAfterDeletion(kind, at)
        setList(kind, (current) => current.filter((e) => e.id !== id))
      })
    },

    moveElement: (kind, index, x, y) =>
      setList(kind, (list) => replaceAt(list, index, (e) => ({ ...e, position: { x, y } }))),

    changeElement: (kind, index, change) => {
      const list = listOf(kind)
      const element = list[index]
      if (!validIndex(index, list.length) || !element) return false
      const next = change(element)
      if (next === null) return false
      setList(kind, (current) => replaceAt(current, index, () => next))
      return true
    },

    replaceSelected: (kind, make) => {
      const index = selectedIndexOf(selectionRef.current, kind)
      if (!validIndex(index, listOf(kind).length)) return false
      setList(kind, (current) => replaceAt(current, index, make))
      return true
    },

    appendElement,

    addElement: (kind) => {
      if (selectionRef.current.selectedElement === kind) {
        needs.clearSelection()
        return
      }
      appendElement(kind, NEW_ELEMENT[kind](generateElementId(), needs.placeFor(kind)))
    },
  }
}
