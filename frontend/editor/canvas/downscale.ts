// Pictures drawn on the canvas from a copy no larger than the page shows them: a 3000 x 2000
// photo shown 150 px wide would otherwise be scaled down from its full size on every repaint.

import { whenArrived } from '../../foundation/presets/held'
import { picturePreview } from '../../foundation/presets/previews'

/** Pixel size from a PNG or JPEG header, or null for anything else. */
export function pictureSize(bytes: ArrayLike<number>): { width: number; height: number } | null {
  const b = (i: number) => (bytes[i] as number) ?? 0
  const n = bytes.length
  if (n >= 24 && b(0) === 0x89 && b(1) === 0x50 && b(2) === 0x4e && b(3) === 0x47) {
    const width = ((b(16) << 24) | (b(17) << 16) | (b(18) << 8) | b(19)) >>> 0
    const height = ((b(20) << 24) | (b(21) << 16) | (b(22) << 8) | b(23)) >>> 0
    return width > 0 && height > 0 ? { width, height } : null
  }
  if (n >= 4 && b(0) === 0xff && b(1) === 0xd8) {
    let i = 2
    while (i + 9 < n) {
      if (b(i) !== 0xff) return null
      const marker = b(i + 1)
      if (marker === 0xff) {
        i++
        continue
      }
      const length = (b(i + 2) << 8) | b(i + 3)
      // Start of frame (not DHT, JPG or DAC, which share the range).
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        const height = (b(i + 5) << 8) | b(i + 6)
        const width = (b(i + 7) << 8) | b(i + 8)
        return width > 0 && height > 0 ? { width, height } : null
      }
      if (length < 2) return null
      i += 2 + length
    }
  }
  return null
}

/** The long side a copy for this page width is made at: the width on screen, in steps of 256 px. */
export function copySidePx(areaWidthCssPx: number, devicePixelRatio: number): number {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1
  return Math.max(256, Math.ceil((areaWidthCssPx * ratio) / 256) * 256)
}

/** How much larger than a copy the shell's preview of a photo may be to be drawn as the copy. */
const PREVIEW_AS_COPY = 1.25

/**
 * An object URL of a copy whose long side is `maxSide`, or null when the picture is no larger
 * than that already, its size cannot be read, or the page cannot make copies.
 */
export async function downscaledUrl(bytes: Uint8Array | number[], type: string, maxSide: number): Promise<string | null> {
  const size = pictureSize(bytes)
  if (!size || typeof createImageBitmap !== 'function' || typeof document === 'undefined') return null
  const long = Math.max(size.width, size.height)
  if (long <= maxSide) return null
  const scale = maxSide / long
  const width = Math.max(1, Math.round(size.width * scale))
  const height = Math.max(1, Math.round(size.height * scale))
  // The shell's preview of the photo, when it is large enough for this copy: a fraction of the
  // photo's pixels to decode.
  const preview = picturePreview(bytes)
  const previewSize = preview ? pictureSize(preview) : null
  const source = preview && previewSize && Math.max(previewSize.width, previewSize.height) >= maxSide ? preview : bytes
  // A preview about the copy's size is the copy: drawn scaled, it costs the canvas next to nothing
  // more, and the page decodes nothing to make it.
  if (source === preview && previewSize && Math.max(previewSize.width, previewSize.height) <= maxSide * PREVIEW_AS_COPY) {
    return URL.createObjectURL(new Blob([preview as Uint8Array<ArrayBuffer>], { type: 'image/jpeg' }))
  }
  // Drawn from the photo itself only once all of it has arrived.
  if (source === bytes) await whenArrived([bytes])
  const owned = !(source instanceof Uint8Array)
  const data = source instanceof Uint8Array ? source : Uint8Array.from(source)
  const blob = await copyInWorker(data, owned, type, width, height)
  if (blob !== undefined) return blob ? URL.createObjectURL(blob) : null
  return copyHere(data, type, width, height)
}

/**
 * Copiers working at once: a photo's decode takes a worker a few hundred milliseconds, and a
 * design opened with eight of them should not wait for each in turn. Bounded, as every decode
 * holds the photo's full pixels while it runs.
 */
export function copierCount(cores: number | undefined): number {
  const n = Number.isFinite(cores) && (cores as number) > 0 ? Math.floor((cores as number) / 2) : 1
  return Math.min(3, Math.max(1, n))
}

interface Copier {
  worker: Worker
  busy: number
}

let copiers: Copier[] | null | undefined
let nextJob = 0
const jobs = new Map<number, { copier: Copier; finish: (blob: Blob | null | undefined) => void }>()

function startCopier(): Copier | null {
  try {
    const copier: Copier = { worker: new Worker(new URL('./downscaleWorker.ts', import.meta.url), { type: 'module' }), busy: 0 }
    copier.worker.onmessage = (event: MessageEvent<{ id: number; blob: Blob | null }>) => {
      const job = jobs.get(event.data.id)
      if (!job) return
      jobs.delete(event.data.id)
      job.copier.busy--
      job.finish(event.data.blob)
    }
    // A worker that cannot run: every waiting copy is made here instead, and later ones too.
    copier.worker.onerror = (event) => {
      event.preventDefault()
      copiers = null
      for (const job of jobs.values()) job.finish(undefined)
      jobs.clear()
    }
    return copier
  } catch {
    return null
  }
}

/** The least busy copier, started on first use; null when the page cannot run them. */
function copier(): Copier | null {
  if (copiers === null) return null
  if (copiers === undefined) {
    if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') {
      copiers = null
      return null
    }
    copiers = []
  }
  const idle = copiers.find((c) => c.busy === 0)
  if (idle) return idle
  if (copiers.length < copierCount(typeof navigator === 'undefined' ? undefined : navigator.hardwareConcurrency)) {
    const started = startCopier()
    if (started) {
      copiers.push(started)
      return started
    }
    if (copiers.length === 0) {
      copiers = null
      return null
    }
  }
  return copiers.reduce((a, b) => (b.busy < a.busy ? b : a))
}

/** Bytes copied per task when a picture is copied for a worker. */
const SLICE_BYTES = 2 << 20

/**
 * A copy of the bytes, made a slice per task: cloning a photo of ten megabytes into a message
 * held the page for about a hundred milliseconds, a plain copy moved with the message does not.
 */
async function copyInSlices(bytes: Uint8Array): Promise<Uint8Array<ArrayBuffer>> {
  const copy = new Uint8Array(bytes.length)
  for (let at = 0; at < bytes.length; at += SLICE_BYTES) {
    if (at > 0) await new Promise((resume) => setTimeout(resume, 0))
    copy.set(bytes.subarray(at, at + SLICE_BYTES), at)
  }
  return copy
}

/**
 * The copy made in a worker: a blob, null when it failed there, undefined without a worker.
 * `owned`: the bytes are the page's own to give away (not the design's).
 */
async function copyInWorker(bytes: Uint8Array, owned: boolean, type: string, width: number, height: number): Promise<Blob | null | undefined> {
  const c = copier()
  if (!c) return undefined
  const id = nextJob++
  c.busy++
  // The design keeps its bytes: the worker gets a copy of its own.
  const sent = owned && bytes.buffer instanceof ArrayBuffer ? bytes : await copyInSlices(bytes)
  return new Promise((finish) => {
    jobs.set(id, { copier: c, finish })
    c.worker.postMessage({ id, bytes: sent, type, width, height }, [sent.buffer])
  })
}

async function copyHere(data: Uint8Array, type: string, width: number, height: number): Promise<string | null> {
  const bitmap = await createImageBitmap(new Blob([data as Uint8Array<ArrayBuffer>], { type }), {
    resizeWidth: width,
    resizeHeight: height,
    resizeQuality: 'high',
  })
  try {
    const canvas = document.createElement('canvas')
    canvas.width = width
    canvas.height = height
    const context = canvas.getContext('2d')
    if (!context) return null
    context.drawImage(bitmap, 0, 0)
    const blob = await new Promise<Blob | null>((resolve) =>
      canvas.toBlob(resolve, type === 'image/jpeg' ? 'image/jpeg' : 'image/png', 0.92),
    )
    return blob ? URL.createObjectURL(blob) : null
  } finally {
    bitmap.close()
  }
}
