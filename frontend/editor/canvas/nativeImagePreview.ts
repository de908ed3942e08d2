// Pictures the webview cannot draw (TIFF): the canvas shows a PNG preview that the native side
// makes, and sizes the element from the file's own header, as the paper does.

import { useEffect, useState } from 'react'
import { invoke, ensureError } from '../../foundation/bridge'
import { isDeskhostContext } from '../../foundation/readiness'
import type { ByteList } from '../../foundation/model'

export interface NaturalSize {
  width: number
  height: number
}

/** True for the bytes of a TIFF file (either byte order). */
function byteAt(bytes: ArrayLike<number>, at: number): number {
  return bytes[at] ?? 0
}

/** True for the bytes of a TIFF file (either byte order). */
export function isTiff(bytes: ArrayLike<number> | undefined): boolean {
  if (!bytes || bytes.length < 8) return false
  const head = [0, 1, 2, 3].map((i) => byteAt(bytes, i)).join(',')
  return head === '73,73,42,0' || head === '77,77,0,42'
}

/** The pixel size of a TIFF as it is meant to be seen (a quarter-turn orientation swaps the sides), from its first directory. */
export function tiffNaturalSize(bytes: ArrayLike<number>): NaturalSize | null {
  if (!isTiff(bytes)) return null
  const little = byteAt(bytes, 0) === 0x49
  const b = (at: number) => byteAt(bytes, at)
  const u16 = (at: number) => (little ? b(at) | (b(at + 1) << 8) : (b(at) << 8) | b(at + 1))
  const u32 = (at: number) =>
    little
      ? (b(at) | (b(at + 1) << 8) | (b(at + 2) << 16) | (b(at + 3) << 24)) >>> 0
      : ((b(at) << 24) | (b(at + 1) << 16) | (b(at + 2) << 8) | b(at + 3)) >>> 0
  const ifd = u32(4)
  if (ifd + 2 > bytes.length) return null
  let width = 0
  let height = 0
  let orientation = 1
  const count = u16(ifd)
  for (let i = 0; i < count; i++) {
    const e = ifd + 2 + i * 12
    if (e + 12 > bytes.length) break
    const type = u16(e + 2)
    if (type !== 3 && type !== 4) continue
    const value = type === 3 ? u16(e + 8) : u32(e + 8)
    const tag = u16(e)
    if (tag === 256) width = value
    else if (tag === 257) height = value
    else if (tag === 274 && value >= 1 && value <= 8) orientation = value
  }
  if (width <= 0 || height <= 0) return null
  return orientation >= 5 ? { width: height, height: width } : { width, height }
}

/**
 * What the canvas draws for an image element: for a TIFF, the native PNG preview (released when
 * superseded or when the element goes) and the file's natural size; for anything else, `url`
 * unchanged and no size (the picture's own is read when it loads).
 */
export function useNativeImagePreview(
  bytes: ByteList | undefined,
  url: string | undefined,
): { url: string | undefined; natural: NaturalSize | null } {
  const tiff = isTiff(bytes)
  const [preview, setPreview] = useState<{ bytes: ByteList; url: string } | null>(null)
  useEffect(() => {
    if (!tiff || !bytes || !isDeskhostContext()) return undefined
    let live = true
    let made: string | null = null
    invoke<number[]>('render_image_preview', { imageData: bytes })
      .then((png) => {
        if (!live) return
        made = URL.createObjectURL(new Blob([new Uint8Array(png)], { type: 'image/png' }))
        setPreview({ bytes, url: made })
      })
      .catch((failure: unknown) => {
        if (live) console.error('Failed to make the image preview:', ensureError(failure).message)
      })
    return () => {
      live = false
      if (made) URL.revokeObjectURL(made)
    }
  }, [tiff, bytes])
  if (!tiff || !bytes) return { url, natural: null }
  return { url: preview && preview.bytes === bytes ? preview.url : undefined, natural: tiffNaturalSize(bytes) }
}
