// Turns element data into object URLs for the canvas: QR previews rendered by the native side
// (only for looks that changed, one call at a time, a stale run abandoned) and image pictures.
// Every URL is released once it is superseded or its element is gone.

import { useCallback, useEffect, useRef, useState } from 'react'
import type { StoredImageElement, StoredQRElement } from '../../foundation/model'
import { generateQRCode } from '../../foundation/bridge'
import { isDeskhostContext } from '../../foundation/readiness'
import { computeImageFingerprint, detectImageMimeType, getQrCacheKey, hasQrData, previewOptionsOf } from './previewCache'

export const BROWSER_ONLY_WARNING =
  '[useCanvasCache] Deskhost context not available. QR previews are disabled when running in browser-only mode.'

export interface CanvasCache {
  /** QR element id to the preview URL to show. */
  qrPreviewUrls: Readonly<Record<string, string>>
  getImageDataUrl: (element: StoredImageElement) => string | undefined
}

function urlOfBytes(bytes: ArrayLike<number>, type: string): string {
  const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes as ArrayLike<number>)
  return URL.createObjectURL(new Blob([data as Uint8Array<ArrayBuffer>], { type }))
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
  const imageCache = useRef(new Map<string, { url: string; fingerprint: string }>())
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
        URL.revokeObjectURL(entry.url)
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
      for (const entry of images.values()) URL.revokeObjectURL(entry.url)
      images.clear()
    }
  }, [])

  const getImageDataUrl = useCallback((element: StoredImageElement): string | undefined => {
    const bytes = element.image_data
    if (!bytes || bytes.length === 0) return undefined
    try {
      const fingerprint = computeImageFingerprint(bytes)
      const entry = imageCache.current.get(element.id)
      if (entry && entry.fingerprint === fingerprint) return entry.url
      if (entry) URL.revokeObjectURL(entry.url)
      imageCache.current.delete(element.id)
      const url = urlOfBytes(bytes, detectImageMimeType(bytes))
      imageCache.current.set(element.id, { url, fingerprint })
      return url
    } catch (error) {
      console.error('Failed to create image data URL:', error)
      return undefined
    }
  }, [])

  return { qrPreviewUrls, getImageDataUrl }
}
