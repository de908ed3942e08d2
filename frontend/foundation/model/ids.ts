import type { StoredImageElement, StoredTextElement } from './types'

/** Up to nine base-36 characters from a random fraction. */
export function randomIdPart(): string {
  return Math.random().toString(36).substring(2, 11)
}

/** prefix + milliseconds + "-" + random part; `index` (preset lists) goes before the random part. */
export function makeElementId(prefix: string, index?: number): string {
  const middle = index === undefined ? '' : `${index}-`
  return `${prefix}${Date.now()}-${middle}${randomIdPart()}`
}

export function createInitialTextElement(): StoredTextElement {
  return {
    type: 'text',
    id: makeElementId('text-'),
    text: '',
    font: 'Helvetica',
    font_size: 24,
    color: [0, 0, 0],
    position: { x: 10, y: 10 },
  }
}

export function createInitialImageElement(): StoredImageElement {
  return {
    type: 'image',
    id: makeElementId('image-'),
    image_data: [],
    width: null,
    height: null,
    position: { x: 10, y: 10 },
  }
}
