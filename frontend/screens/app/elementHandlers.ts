// The element handlers the editor calls by name, each one of the element actions for its kind,
// and the element context that carries them with the lists and the selection.

import { useMemo, useRef } from 'react'
import { occupiedRects, placeNewElement } from '../../editor/canvas/placement'
import type { ElementContextValue, PositionBounds } from '../../editor/context'
import type { QROptions, StoredImageElement, StoredTextElement } from '../../foundation/model'
import type { Confirmation } from './confirmation'
import { buildQRElementOptions, clampFontSize, clampImageSize, clampQrSize, generateElementId } from './design'
import { makeElementActions } from './elementActions'
import { selectedIndexOf, type ElementSelection } from './selection'
import type { useUIState } from './uiState'
import type { AppStateSync } from './undoRedo'

/** The context's handlers: every entry whose name begins with "handle". */
type ElementHandlers = {
  [K in keyof ElementContextValue as K extends `handle${string}` ? K : never]: ElementContextValue[K]
}

export function useElementHandlers(
  design: AppStateSync,
  selection: ElementSelection,
  confirmation: Confirmation,
  ui: ReturnType<typeof useUIState>,
  positionBounds: PositionBounds,
): ElementHandlers {
  const { snapshotRef, setQrCodeElements, setTextElements, setImageElements } = design
  const { requestConfirmation } = confirmation
  const { setQrOptions, stateRef: uiRef } = ui
  const selectionRef = useRef(selection)
  selectionRef.current = selection
  const { clearSelection, selectAppended, adjustIndicesAfterDeletion } = selection
  const boundsRef = useRef(positionBounds)
  boundsRef.current = positionBounds

  const actions = useMemo(
    () =>
      makeElementActions({
        snapshotRef,
        selectionRef,
        setLists: { qr: setQrCodeElements, text: setTextElements, image: setImageElements },
        requestConfirmation,
        adjustIndicesAfterDeletion,
        selectAppended,
        clearSelection,
        placeFor: (kind) => {
          const { qrCodeElements: q, textElements: t, imageElements: i } = snapshotRef.current
          return placeNewElement(kind, occupiedRects(q, t, i), boundsRef.current)
        },
      }),
    [
      snapshotRef,
      setQrCodeElements,
      setTextElements,
      setImageElements,
      requestConfirmation,
      adjustIndicesAfterDeletion,
      selectAppended,
      clearSelection,
    ],
  )

  return useMemo(() => {
    const { deleteElement, moveElement, changeElement, replaceSelected, appendElement, addElement } = actions
    return {
      handleDeleteQR: (index: number) => deleteElement('qr', index),
      handleDeleteText: (index: number) => deleteElement('text', index),
      handleDeleteImage: (index: number) => deleteElement('image', index),
      handleUpdateQRPosition: (index: number, x: number, y: number) => moveElement('qr', index, x, y),
      handleUpdateTextPosition: (index: number, x: number, y: number) => moveElement('text', index, x, y),
      handleUpdateImagePosition: (index: number, x: number, y: number) => moveElement('image', index, x, y),
      handleResizeQR: (index: number, sizePx: number) => {
        const size = clampQrSize(sizePx)
        if (size === null) return
        const resized = changeElement('qr', index, (e) =>
          size === e.options.size ? null : { ...e, options: { ...e.options, size } },
        )
        // The open panel shows the new size too.
        if (resized && selectedIndexOf(selectionRef.current, 'qr') === index) {
          setQrOptions({ ...uiRef.current.qrOptions, size })
        }
      },
      handleResizeText: (index: number, fontSizePt: number) => {
        const fontSize = clampFontSize(fontSizePt)
        changeElement('text', index, (e) => (fontSize === e.font_size ? null : { ...e, font_size: fontSize }))
      },
      handleResizeImage: (index: number, widthMm: number, heightMm: number) => {
        const { width, height } = clampImageSize(widthMm, heightMm)
        changeElement('image', index, (e) =>
          width === e.width && height === e.height ? null : { ...e, width, height },
        )
      },
      handleQROptionsChange: (options: QROptions) => {
        setQrOptions(options)
        const stored = buildQRElementOptions(options)
        if (replaceSelected('qr', (e) => ({ ...e, options: stored }))) return
        if (options.data.trim() === '') return
        appendElement('qr', { type: 'qr', id: generateElementId(), options: stored, position: { x: 10, y: 10 } })
      },
      handleTextElementChange: (element: StoredTextElement) => {
        if (!element) return
        if (!replaceSelected('text', () => element)) appendElement('text', element)
      },
      handleImageElementChange: (element: StoredImageElement) => {
        if (!element) return
        if (!replaceSelected('image', () => element)) appendElement('image', element)
      },
      handleAddQR: () => addElement('qr'),
      handleAddText: () => addElement('text'),
      handleAddImage: () => addElement('image'),
    }
  }, [actions, setQrOptions, uiRef])
}

/** The element context: a new value only when one of its parts changes. */
export function useElementContextValue(
  design: AppStateSync,
  selection: ElementSelection,
  qrOptions: QROptions,
  elementHandlers: ElementHandlers,
): ElementContextValue {
  const value: ElementContextValue = {
    qrCodeElements: design.qrCodeElements,
    textElements: design.textElements,
    imageElements: design.imageElements,
    qrOptions,
    selectedElement: selection.selectedElement,
    selectedQRIndex: selection.selectedQRIndex,
    selectedTextIndex: selection.selectedTextIndex,
    selectedImageIndex: selection.selectedImageIndex,
    selectQR: selection.selectQR,
    selectText: selection.selectText,
    selectImage: selection.selectImage,
    clearSelection: selection.clearSelection,
    ...elementHandlers,
  }
  const kept = useRef(value)
  if (!sameEntries(kept.current, value)) kept.current = value
  return kept.current
}

function sameEntries<T extends object>(a: T, b: T): boolean {
  const keys = Object.keys(a) as (keyof T)[]
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key], b[key]))
}
