// Turns element data into object URLs for the canvas: QR previews rendered by the native side
// (only for looks that changed, one call at a time, a stale run abandoned) and image pictures.
// Every URL is released once it is superseded or its element is gone.

import { useCallback, useEffect, useRef, useState } from 'react'
import type { StoredImageElement, StoredQRElement } from '../../foundation/model'
import { generateQRCode } from '../../foundation/bridge'
import { isDeskhostContext } from '../../foundation/readiness'
import { computeImageFingerprint, detectImageMimeType, getQrCacheKey, hasQrData, previewOptionsOf } from './previewCache'
import { downscaledUrl, previewAsCopy } from './downscale'
import { isArriving, whenArrived } from '../../foundation/presets/held'

export const BROWSER_ONLY_WARNING =
  '[useCanvasCache] Deskhost context not available. QR previews are disabled when running in browser-only mode.'

export interface CanvasCache {
  /** QR element id to the preview URL to show. */
  qrPreviewUrls: Readonly<Record<string, string>>
  /** `copySide`: the long side of the copy to draw from, for pictures sized by the design. */
  getImageDataUrl: (element: StoredImageElement, copySide?: number) => string | undefined
}

interface PictureEntry {
  /** The original's URL, made only once it is drawn: a photo's bytes are copied for it. */
  url?: string
  fingerprint: string
  /** The copy drawn instead, at its long side; a url of null: the original is drawn. */
  copy?: { side: number; url: string | null }
  making?: number
  /** Waiting for the photo's bytes to arrive (foundation/presets/held.ts) to draw it again. */
  waiting?: boolean
}

function urlOfBytes(bytes: ArrayLike<number>, type: string): string {
  const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes as ArrayLike<number>)
  return URL.createObjectURL(new Blob([data as Uint8Array<ArrayBuffer>], { type }))
}

function originalUrl(entry: PictureEntry, bytes: ArrayLike<number>): string {
  entry.url ??= urlOfBytes(bytes, detectImageMimeType(bytes))
  return entry.url
}

function releasePicture(entry: PictureEntry): void {
  if (entry.url) URL.revokeObjectURL(entry.url)
  if (entry.copy?.url) URL.revokeObjectURL(entry.copy.url)
  entry.making = undefined
}

function sameUrls(a: Record<string, string>, b: Record<string, string>): boolean {
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key])
}

export function useCanvasCache(
  qrCodeElements: readonly StoredQRElement[],
  imageElements: readonly StoredImageElement[],
): CanvasCache {
  const [qrPreviewUrls, setQrPreviewUrls] = useState<Record<string, string>>({})
  const qrCache = useRef(new Map<string, string>())
  const imageCache = useRef(new Map<string, PictureEntry>())
  const currentRun = useRef<{ aborted: boolean } | null>(null)
  const warned = useRef(false)

  useEffect(() => {
    const cache = qrCache.current
    if (!isDeskhostContext()) {
      if (!warned.current && qrCodeElements.some(hasQrData)) {
        console.warn(BROWSER_ONLY_WARNING)
        warned.current = true
      }
      if (currentRun.current) currentRun.current.aborted = true
      currentRun.current = null
      for (const url of cache.values()) URL.revokeObjectURL(url)
      cache.clear()
      setQrPreviewUrls((previous) => (Object.keys(previous).length === 0 ? previous : {}))
      return
    }
    warned.current = false
    if (currentRun.current) currentRun.current.aborted = true
    const run = { aborted: false }
    currentRun.current = run

    void (async () => {
      const published: Record<string, string> = {}
      for (const element of qrCodeElements) {
        if (run.aborted) return
        if (!hasQrData(element)) continue
        const key = getQrCacheKey(element)
        const cached = cache.get(key)
        if (cached !== undefined) {
          published[element.id] = cached
          continue
        }
        try {
          const bytes = await generateQRCode(previewOptionsOf(element))
          if (run.aborted) return
          if (!bytes || bytes.length === 0) {
            console.error('QR code generation returned empty bytes for ' + element.id)
            continue
          }
          const url = urlOfBytes(bytes, 'image/png')
          cache.set(key, url)
          published[element.id] = url
        } catch (error) {
          if (run.aborted) return
          console.error('Failed to generate QR code preview for ' + element.id + ':', error)
        }
      }
      if (run.aborted) return
      const current = new Set(qrCodeElements.filter(hasQrData).map(getQrCacheKey))
      for (const [key, url] of cache) {
        if (!current.has(key)) {
          URL.revokeObjectURL(url)
          cache.delete(key)
        }
      }
      setQrPreviewUrls((previous) => (sameUrls(previous, published) ? previous : published))
    })()
  }, [qrCodeElements])

  useEffect(() => {
    const ids = new Set(imageElements.map((image) => image.id))
    for (const [id, entry] of imageCache.current) {
      if (!ids.has(id)) {
        releasePicture(entry)
        imageCache.current.delete(id)
      }
    }
  }, [imageElements])

  // A remount of the same instance (as in development's double effects) finds its URLs
  // released, so it draws once more to make new ones.
  const [, setEpoch] = useState(0)
  const disposed = useRef(false)
  useEffect(() => {
    const qr = qrCache.current
    const images = imageCache.current
    if (disposed.current) {
      disposed.current = false
      setEpoch((epoch) => epoch + 1)
    }
    return () => {
      disposed.current = true
      if (currentRun.current) currentRun.current.aborted = true
      currentRun.current = null
      for (const url of qr.values()) URL.revokeObjectURL(url)
      qr.clear()
      for (const entry of images.values()) releasePicture(entry)
      images.clear()
    }
  }, [])

  const getImageDataUrl = useCallback((element: StoredImageElement, copySide?: number): string | undefined => {
    const bytes = element.image_data
    if (!bytes || bytes.length === 0) return undefined
    try {
      const fingerprint = computeImageFingerprint(bytes)
      let entry = imageCache.current.get(element.id)
      if (!entry || entry.fingerprint !== fingerprint) {
        if (entry) releasePicture(entry)
        imageCache.current.delete(element.id)
        entry = { fingerprint }
        imageCache.current.set(element.id, entry)
      }
      const target = entry
      // The original of a photo still arriving is drawn once it is whole.
      const original = (): string | undefined => {
        if (!isArriving(bytes)) return originalUrl(target, bytes)
        if (!target.waiting) {
          target.waiting = true
          whenArrived([bytes]).then(
            () => {
              target.waiting = false
              if (!disposed.current && imageCache.current.get(element.id) === target) setEpoch((epoch) => epoch + 1)
            },
            () => undefined,
          )
        }
        return undefined
      }
      // A picture sized by its own pixels (no width or height) is drawn from the original.
      if (copySide === undefined || (element.width == null && element.height == null)) return original()
      if (entry.copy?.side === copySide) return entry.copy.url ?? original()
      // The shell's preview made for this place is the copy, from the first frame on.
      const ready = entry.making === copySide ? null : previewAsCopy(bytes, copySide)
      if (ready) {
        if (entry.copy?.url) URL.revokeObjectURL(entry.copy.url)
        entry.making = undefined
        const url = urlOfBytes(ready, 'image/jpeg')
        entry.copy = { side: copySide, url }
        return url
      }
      if (entry.making !== copySide) {
        entry.making = copySide
        const type = detectImageMimeType(bytes)
        downscaledUrl(bytes, type, copySide).then(
          (url) => {
            if (disposed.current || imageCache.current.get(element.id) !== target || target.making !== copySide) {
              if (url) URL.revokeObjectURL(url)
              return
            }
            if (target.copy?.url) URL.revokeObjectURL(target.copy.url)
            target.copy = { side: copySide, url }
            target.making = undefined
            setEpoch((epoch) => epoch + 1)
          },
          () => {
            if (imageCache.current.get(element.id) !== target || target.making !== copySide) return
            target.copy = { side: copySide, url: null }
            target.making = undefined
            setEpoch((epoch) => epoch + 1)
          },
        )
      }
      // Until the copy is made: the copy of another zoom, or nothing rather than the full picture.
      return entry.copy ? (entry.copy.url ?? original()) : undefined
    } catch (error) {
      console.error('Failed to create image data URL:', error)
      return undefined
    }
  }, [])

  return { qrPreviewUrls, getImageDataUrl }
}
