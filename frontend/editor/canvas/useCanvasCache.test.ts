import { act, cleanup, renderHook, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { QROptions, StoredImageElement, StoredQRElement } from '../../foundation/model'

const bridge = vi.hoisted(() => ({ generateQRCode: vi.fn<(options: QROptions) => Promise<number[]>>() }))
const shell = vi.hoisted(() => ({ present: true }))
vi.mock('../../foundation/bridge', () => ({ generateQRCode: bridge.generateQRCode }))
vi.mock('../../foundation/readiness', () => ({ isDeskhostContext: () => shell.present }))

import { BROWSER_ONLY_WARNING, useCanvasCache } from './useCanvasCache'
import { awaitPictures } from '../../foundation/presets/held'
import { keepPicturePreview } from '../../foundation/presets/previews'

const qr = (id: string, data: string, extra: Partial<StoredQRElement['options']> = {}, x = 0): StoredQRElement => ({
  type: 'qr',
  id,
  options: { data, size: 200, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'M', shape: 'square', ...extra },
  position: { x, y: 0 },
})
const image = (id: string, bytes: number[]): StoredImageElement => ({
  type: 'image',
  id,
  image_data: bytes,
  width: null,
  height: null,
  position: { x: 0, y: 0 },
})

let made: { url: string; type: string }[]
let madeSizes: number[]
let revoked: string[]

beforeEach(() => {
  made = []
  madeSizes = []
  revoked = []
  shell.present = true
  bridge.generateQRCode.mockReset()
  let n = 0
  vi.stubGlobal('URL', Object.assign(URL, {
    createObjectURL: (blob: Blob) => {
      const url = `blob:test/${++n}`
      made.push({ url, type: blob.type })
      madeSizes.push(blob.size)
      return url
    },
    revokeObjectURL: (url: string) => revoked.push(url),
  }))
})
afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

const noImages: StoredImageElement[] = []
const noQr: StoredQRElement[] = []

describe('QR previews', () => {
  it('renders each changed look once and never for a move; superseded URLs are released', async () => {
    bridge.generateQRCode.mockResolvedValue([137, 80, 78, 71])
    const first = [qr('a', 'one'), qr('b', '   ')]
    const { result, rerender } = renderHook(({ list }) => useCanvasCache(list, noImages), { initialProps: { list: first } })
    await waitFor(() => expect(result.current.qrPreviewUrls).toEqual({ a: 'blob:test/1' }))
    expect(bridge.generateQRCode).toHaveBeenCalledTimes(1)
    expect(made).toEqual([{ url: 'blob:test/1', type: 'image/png' }])

    rerender({ list: [qr('a', 'one', {}, 30), qr('b', '   ')] })
    await act(async () => {})
    expect(bridge.generateQRCode).toHaveBeenCalledTimes(1)

    rerender({ list: [qr('a', 'one', { corner_style: 'rounded' }), qr('b', '   ')] })
    await waitFor(() => expect(result.current.qrPreviewUrls).toEqual({ a: 'blob:test/2' }))
    expect(bridge.generateQRCode.mock.calls[1]?.[0].cornerStyle).toBe('rounded')
    expect(revoked).toEqual(['blob:test/1'])
  })

  it('lets only the newest run publish; a stale answer makes no URL', async () => {
    let answerStale: (bytes: number[]) => void = () => {}
    bridge.generateQRCode
      .mockImplementationOnce(() => new Promise((ok) => (answerStale = ok)))
      .mockResolvedValueOnce([1, 2, 3])
    const { result, rerender } = renderHook(({ list }) => useCanvasCache(list, noImages), { initialProps: { list: [qr('a', 'h')] } })
    rerender({ list: [qr('a', 'he')] })
    await waitFor(() => expect(result.current.qrPreviewUrls).toEqual({ a: 'blob:test/1' }))
    await act(async () => answerStale([9, 9]))
    expect(made.length).toBe(1)
    expect(result.current.qrPreviewUrls).toEqual({ a: 'blob:test/1' })
  })

  it('writes failures and empty answers, skips those codes and goes on', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    const failure = new Error('renderer down')
    bridge.generateQRCode.mockRejectedValueOnce(failure).mockResolvedValueOnce([]).mockResolvedValueOnce([5])
    const list = [qr('a', 'x'), qr('b', 'y'), qr('c', 'z')]
    const { result } = renderHook(() => useCanvasCache(list, noImages))
    await waitFor(() => expect(result.current.qrPreviewUrls).toEqual({ c: 'blob:test/1' }))
    expect(errors.mock.calls).toEqual([
      ['Failed to generate QR code preview for a:', failure],
      ['QR code generation returned empty bytes for b'],
    ])
  })

  it('outside the shell warns once, releases its URLs and shows placeholders', async () => {
    const warnings = vi.spyOn(console, 'warn').mockImplementation(() => {})
    bridge.generateQRCode.mockResolvedValue([1])
    const { result, rerender } = renderHook(({ list }) => useCanvasCache(list, noImages), { initialProps: { list: [qr('a', 'x')] } })
    await waitFor(() => expect(result.current.qrPreviewUrls).toEqual({ a: 'blob:test/1' }))
    shell.present = false
    rerender({ list: [qr('a', 'x'), qr('b', 'y')] })
    rerender({ list: [qr('a', 'x'), qr('b', 'yy')] })
    await act(async () => {})
    expect(result.current.qrPreviewUrls).toEqual({})
    expect(revoked).toEqual(['blob:test/1'])
    expect(warnings.mock.calls).toEqual([[BROWSER_ONLY_WARNING]])
  })
})

describe('image URLs', () => {
  it('reuses a URL while the bytes are the same and releases it when they change or go', () => {
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1]
    const jpeg = [0xff, 0xd8, 0xff, 0xe0]
    const { result, rerender, unmount } = renderHook(({ images }) => useCanvasCache(noQr, images), {
      initialProps: { images: [image('p', png), image('q', jpeg)] },
    })
    const get = result.current.getImageDataUrl
    expect(get(image('p', png))).toBe('blob:test/1')
    expect(get(image('p', [...png]))).toBe('blob:test/1')
    expect(get(image('q', jpeg))).toBe('blob:test/2')
    expect(get(image('p', [...png, 2]))).toBe('blob:test/3')
    expect(get(image('e', []))).toBeUndefined()
    expect(made.map((m) => m.type)).toEqual(['image/png', 'image/jpeg', 'image/png'])
    expect(revoked).toEqual(['blob:test/1'])
    rerender({ images: [image('p', png)] })
    expect(revoked).toEqual(['blob:test/1', 'blob:test/2'])
    unmount()
    expect(revoked).toEqual(['blob:test/1', 'blob:test/2', 'blob:test/3'])
  })
})

describe('photos opened with a preview', () => {
  // The head of a baseline JPEG of the given size: start, frame header.
  const jpegHead = (width: number, height: number) =>
    Uint8Array.from([0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0])

  it('draws the preview made for its place at once, and past it the photo once all of it arrived', async () => {
    const photo = new Uint8Array(5000)
    photo.set(jpegHead(3000, 2000))
    let arrive: (lists: Uint8Array[]) => void = () => {}
    void awaitPictures([photo], new Promise((resolve) => (arrive = resolve)))
    const preview = jpegHead(128, 85)
    keepPicturePreview(photo, preview)
    const element: StoredImageElement = { ...image('p', []), image_data: photo, width: 40 }
    const { result } = renderHook(() => useCanvasCache(noQr, [element]))
    // Drawn in the first frame, from the shell's preview, with nothing decoded here.
    expect(result.current.getImageDataUrl(element, 128)).toBe('blob:test/1')
    expect(madeSizes).toEqual([preview.length])
    // Zoomed in past it: nothing from the photo's head, which is all there is yet.
    result.current.getImageDataUrl(element, 1024)
    await act(async () => {})
    expect(result.current.getImageDataUrl(element, 1024)).not.toBe('blob:test/2')
    expect(made.length).toBe(1)
    const whole = new Uint8Array(5000)
    whole.set(jpegHead(3000, 2000))
    whole[4999] = 7
    await act(async () => arrive([whole]))
    await waitFor(() => expect(result.current.getImageDataUrl(element, 1024)).toBe('blob:test/2'))
    expect(madeSizes).toEqual([preview.length, 5000])
  })
})

describe('development double effects', () => {
  it('makes a fresh image URL after its first one was released', async () => {
    const { StrictMode, createElement } = await import('react')
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]
    const images = [image('p', png)]
    const seen: (string | undefined)[] = []
    renderHook(
      () => {
        const cache = useCanvasCache(noQr, images)
        seen.push(cache.getImageDataUrl(images[0] as StoredImageElement))
      },
      { wrapper: ({ children }) => createElement(StrictMode, null, children) },
    )
    const last = seen.at(-1) as string
    expect(revoked).not.toContain(last)
    expect(made.map((m) => m.url)).toContain(last)
  })
})
