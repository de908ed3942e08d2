// Test fixtures: an element context with recording handlers and the editors' usual bounds.

import type { ReactNode } from 'react'
import { initialQROptions, type StoredImageElement, type StoredTextElement } from '../../foundation/model'
import { ElementContextProvider, type ElementContextValue, type PositionBounds } from '../context'

export const BOUNDS: PositionBounds = { minX: 0, maxX: 170, minY: 0, maxY: 257 }

export function textElement(overrides: Partial<StoredTextElement> = {}): StoredTextElement {
  return {
    type: 'text',
    id: 'text-1',
    text: 'Hello',
    font: 'Helvetica',
    font_size: 24,
    color: [0, 0, 0],
    position: { x: 10, y: 10 },
    ...overrides,
  }
}

export function imageElement(overrides: Partial<StoredImageElement> = {}): StoredImageElement {
  return { type: 'image', id: 'image-1', image_data: [], width: null, height: null, position: { x: 10, y: 10 }, ...overrides }
}

export function contextValue(overrides: Partial<ElementContextValue> = {}): ElementContextValue {
  const none = () => {}
  return {
    qrCodeElements: [],
    textElements: [],
    imageElements: [],
    qrOptions: initialQROptions,
    selectedElement: null,
    selectedQRIndex: null,
    selectedTextIndex: null,
    selectedImageIndex: null,
    selectQR: none,
    selectText: none,
    selectImage: none,
    clearSelection: none,
    handleDeleteQR: none,
    handleDeleteText: none,
    handleDeleteImage: none,
    handleAddQR: none,
    handleAddText: none,
    handleAddImage: none,
    handleQROptionsChange: none,
    handleTextElementChange: none,
    handleImageElementChange: none,
    handleUpdateQRPosition: none,
    handleUpdateTextPosition: none,
    handleUpdateImagePosition: none,
    handleResizeQR: none,
    handleResizeText: none,
    handleResizeImage: none,
    ...overrides,
  }
}

export function WithContext({ value, children }: { value: ElementContextValue; children: ReactNode }) {
  return <ElementContextProvider value={value}>{children}</ElementContextProvider>
}
