// What the application shares with the canvas and the panels: the element lists, the QR
// editor's working options, the selection and every handler that changes an element.

import { createContext, useContext, useMemo, type ReactNode } from 'react'
import type {
  QROptions,
  StoredImageElement,
  StoredQRElement,
  StoredTextElement,
} from '../foundation/model'

/** The page, in millimetres. */
export const A4_WIDTH_MM = 210
export const A4_HEIGHT_MM = 297
/** CSS pixels per millimetre at 96 pixels per inch. */
export const PIXELS_TO_MM = 3.779527559
/** Points per millimetre; a font size in points divided by it gives millimetres. */
export const POINTS_PER_MM = 2.83465
/** Millimetres per point. */
export const POINTS_TO_MM = 0.352778
/** Zoom in screen pixels per page millimetre. */
export const MIN_ZOOM = 0.5
export const MAX_ZOOM = 4
export const DEFAULT_ZOOM = 2

/** The usable area inside the margins in millimetres, origin at its bottom-left corner. */
export interface PositionBounds {
  minX: number
  maxX: number
  minY: number
  maxY: number
}

export type SelectedElementKind = 'qr' | 'text' | 'image' | null

export interface ElementContextValue {
  qrCodeElements: StoredQRElement[]
  textElements: StoredTextElement[]
  imageElements: StoredImageElement[]
  qrOptions: QROptions

  selectedElement: SelectedElementKind
  selectedQRIndex: number | null
  selectedTextIndex: number | null
  selectedImageIndex: number | null
  selectQR: (index: number) => void
  selectText: (index: number) => void
  selectImage: (index: number) => void
  clearSelection: () => void

  /** Each asks for confirmation before anything is removed. */
  handleDeleteQR: (index: number) => void
  handleDeleteText: (index: number) => void
  handleDeleteImage: (index: number) => void

  /** Adds a new element at a free place, or only deselects when one of that kind is selected. */
  handleAddQR: () => void
  handleAddText: () => void
  handleAddImage: () => void

  handleQROptionsChange: (options: QROptions) => void
  handleTextElementChange: (element: StoredTextElement) => void
  handleImageElementChange: (element: StoredImageElement) => void

  /** Positions in millimetres inside the margin area. */
  handleUpdateQRPosition: (index: number, x: number, y: number) => void
  handleUpdateTextPosition: (index: number, x: number, y: number) => void
  handleUpdateImagePosition: (index: number, x: number, y: number) => void

  handleResizeQR: (index: number, sizePx: number) => void
  handleResizeText: (index: number, fontSizePt: number) => void
  handleResizeImage: (index: number, widthMm: number, heightMm: number) => void
}

/** The context value's type under the name the rest of the editor uses. */
export type ElementContext = ElementContextValue

/** Null outside the provider; read it through `useElementContext`. */
export const ElementContext = createContext<ElementContextValue | null>(null)
ElementContext.displayName = 'ElementContext'

/** The selection alone: it changes only when another element (or none) is picked. */
export interface ElementSelectionValue {
  selectedElement: SelectedElementKind
  selectedQRIndex: number | null
  selectedTextIndex: number | null
  selectedImageIndex: number | null
}

/** Every handler of the context; the application keeps them the same from render to render. */
const ACTION_NAMES = [
  'selectQR',
  'selectText',
  'selectImage',
  'clearSelection',
  'handleDeleteQR',
  'handleDeleteText',
  'handleDeleteImage',
  'handleAddQR',
  'handleAddText',
  'handleAddImage',
  'handleQROptionsChange',
  'handleTextElementChange',
  'handleImageElementChange',
  'handleUpdateQRPosition',
  'handleUpdateTextPosition',
  'handleUpdateImagePosition',
  'handleResizeQR',
  'handleResizeText',
  'handleResizeImage',
] as const satisfies readonly (keyof ElementContextValue)[]
export type ElementActions = Pick<ElementContextValue, (typeof ACTION_NAMES)[number]>

// The same value cut into the parts that change apart, so a reader of one part is not drawn
// again when another part changes (a keystroke in a text touches the texts alone).
const QRElementsContext = createContext<StoredQRElement[] | null>(null)
const TextElementsContext = createContext<StoredTextElement[] | null>(null)
const ImageElementsContext = createContext<StoredImageElement[] | null>(null)
const SelectionContext = createContext<ElementSelectionValue | null>(null)
const ActionsContext = createContext<ElementActions | null>(null)

export function ElementContextProvider({
  value,
  children,
}: {
  value: ElementContextValue
  children?: ReactNode
}) {
  const { selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex } = value
  const selection = useMemo<ElementSelectionValue>(
    () => ({ selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex }),
    [selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex],
  )
  const handlers = ACTION_NAMES.map((name) => value[name])
  const actions = useMemo(
    () => Object.fromEntries(ACTION_NAMES.map((name, k) => [name, handlers[k]])) as unknown as ElementActions,
    // The handlers themselves, in their fixed order: a new one makes a new set of actions.
    handlers,
  )
  return (
    <ElementContext.Provider value={value}>
      <ActionsContext.Provider value={actions}>
        <SelectionContext.Provider value={selection}>
          <QRElementsContext.Provider value={value.qrCodeElements}>
            <TextElementsContext.Provider value={value.textElements}>
              <ImageElementsContext.Provider value={value.imageElements}>{children}</ImageElementsContext.Provider>
            </TextElementsContext.Provider>
          </QRElementsContext.Provider>
        </SelectionContext.Provider>
      </ActionsContext.Provider>
    </ElementContext.Provider>
  )
}

const OUTSIDE = 'useElementContext must be used within ElementContextProvider'

function required<T>(value: T | null): T {
  if (value === null) throw new Error(OUTSIDE)
  return value
}

/** The whole context: its reader is drawn again on every change of any part. */
export function useElementContext(): ElementContextValue {
  return required(useContext(ElementContext))
}

export const useElementActions = (): ElementActions => required(useContext(ActionsContext))
export const useElementSelectionState = (): ElementSelectionValue => required(useContext(SelectionContext))
export const useQRCodeElements = (): StoredQRElement[] => required(useContext(QRElementsContext))
export const useTextElements = (): StoredTextElement[] => required(useContext(TextElementsContext))
export const useImageElements = (): StoredImageElement[] => required(useContext(ImageElementsContext))
