import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resizeImageIfNeeded } from './resize'

interface Picture {
  loads: boolean
  width: number
  height: number
}
let picture: Picture
let revoked: string[]

class FakeImage {
  onload: (() => void) | null = null
  onerror: (() => void) | null = null
  naturalWidth = 0
  naturalHeight = 0
  set src(_url: string) {
    queueMicrotask(() => {
      if (!picture.loads) return this.onerror?.()
      this.naturalWidth = picture.width
      this.naturalHeight = picture.height
      this.onload?.()
    })
  }
}

beforeEach(() => {
  picture = { loads: true, width: 100, height: 100 }
  revoked = []
  vi.stubGlobal('Image', FakeImage)
  URL.createObjectURL = vi.fn(() => 'blob:resize')
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url))
})

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3])

function canvas(context: object | null, blob: (() => Blob | null) | undefined = undefined) {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as never)
  vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(function (
    this: HTMLCanvasElement,
    done: BlobCallback,
  ) {
    done(blob ? blob() : new Blob([new Uint8Array([0xff, 0xd8, 0xff, this.width % 256])]))
  })
}

describe('resizeImageIfNeeded', () => {
  it('hands back the same bytes when both sides fit', async () => {
    picture = { loads: true, width: 8000, height: 8000 }
    expect(await resizeImageIfNeeded(bytes)).toBe(bytes)
    expect(revoked).toEqual(['blob:resize'])
  })

  it('draws a wide picture at 8000 by round(other side) and encodes JPEG at 0.92', async () => {
    picture = { loads: true, width: 9000, height: 3000 }
    const drawImage = vi.fn()
    canvas({ drawImage })
    const out = await resizeImageIfNeeded(bytes)
    expect(drawImage.mock.calls[0]?.slice(1)).toEqual([0, 0, 8000, 2667])
    expect(HTMLCanvasElement.prototype.toBlob).toHaveBeenCalledWith(expect.any(Function), 'image/jpeg', 0.92)
    expect(Array.from(out)).toEqual([0xff, 0xd8, 0xff, 8000 % 256])
    expect(revoked).toEqual(['blob:resize'])
  })

  const unreadable = () => {
    const blob = new Blob([])
    blob.arrayBuffer = () => Promise.reject(new Error('read aborted'))
    return blob
  }

  it.each`
    name                  | loads    | context              | blob                    | message
    ${'undecodable'}      | ${false} | ${{ drawImage() {} }} | ${undefined}            | ${'Failed to load image for resizing'}
    ${'no 2-D context'}   | ${true}  | ${null}              | ${undefined}            | ${'Failed to get canvas context'}
    ${'no blob'}          | ${true}  | ${{ drawImage() {} }} | ${() => null}           | ${'Failed to create resized image blob'}
    ${'unreadable blob'}  | ${true}  | ${{ drawImage() {} }} | ${unreadable}           | ${'Failed to convert resized blob to bytes: read aborted'}
    ${'odd throw'}        | ${true}  | ${{ drawImage() { throw 'x' } }} | ${undefined} | ${'Unknown error during image resize'}
  `('$name fails with "$message" and releases its URL', async ({ loads, context, blob, message }) => {
    picture = { loads, width: 9000, height: 100 }
    canvas(context, blob)
    await expect(resizeImageIfNeeded(bytes)).rejects.toThrow(new Error(message))
    expect(revoked).toEqual(['blob:resize'])
  })
})
