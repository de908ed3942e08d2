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

/**
 * Hands out the ids of a design being read: an id is kept when it is a non-empty text not taken
 * yet; a duplicate, empty or non-text id is replaced by a fresh one, so every element of the
 * design can be told apart (deleting one must never delete another).
 */
export function uniqueIdTaker(): (id: unknown, fresh: () => string) => string {
  const used = new Set<string>()
  return (id, fresh) => {
    let taken = typeof id === 'string' && id !== '' && !used.has(id) ? id : fresh()
    while (used.has(taken)) taken = fresh()
    used.add(taken)
    return taken
  }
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
