import { afterEach, expect, it, vi } from 'vitest'
import type { StoredImageElement, StoredQRElement } from '../model/types'
import { handOverDesignBytes } from './handOver'

const image = (image_data: number[]): StoredImageElement =>
  ({ type: 'image', id: 'i', image_data, width: 10, height: 10, position: { x: 0, y: 0 } }) as StoredImageElement
const qr = (logo_data?: number[]): StoredQRElement =>
  ({ type: 'qr', id: 'q', options: { data: 'x', logo_data }, position: { x: 0, y: 0 } }) as unknown as StoredQRElement

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__DESKHOST_INTERNALS__
})

it('hands each photo and logo over on its own, and leaves out a list that is not bytes', async () => {
  const keep = vi.fn(() => Promise.resolve())
  window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve(), keep }
  const photo = [1, 2, 3]
  const logo = [4, 5]
  await handOverDesignBytes([image(photo), image([]), image([1, 300])], [qr(logo), qr()])
  expect(keep.mock.calls).toEqual([[[photo]], [[logo]]])
  // The design changes again (a drag step): the same lists are not looked at twice.
  await handOverDesignBytes([image(photo)], [qr(logo)])
  expect(keep).toHaveBeenCalledTimes(2)
})

it('settles when a hand-over fails, and does nothing outside the shell', async () => {
  window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve(), keep: () => Promise.reject(new Error('gone')) }
  await expect(handOverDesignBytes([image([1])], [])).resolves.toBeUndefined()
  delete (window as unknown as Record<string, unknown>).__DESKHOST_INTERNALS__
  await expect(handOverDesignBytes([image([1])], [])).resolves.toBeUndefined()
})
