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

/** The Exif orientation (1 to 8) in a JPEG's segments before its image data; 1 when it has none. */
function jpegOrientation(bytes: ArrayLike<number>): number {
  const b = (i: number) => (bytes[i] as number) ?? 0
  const n = bytes.length
  let i = 2
  while (i + 4 <= n) {
    if (b(i) !== 0xff) return 1
    const marker = b(i + 1)
    if (marker === 0xff) {
      i++
      continue
    }
    if (marker === 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
      i += 2
      continue
    }
    if (marker === 0xda || marker === 0xd9) return 1
    const length = (b(i + 2) << 8) | b(i + 3)
    if (length < 2 || i + 2 + length > n) return 1
    // APP1 "Exif\0\0", then a TIFF block whose first directory may hold tag 274.
    if (marker === 0xe1 && length >= 8 && [0x45, 0x78, 0x69, 0x66, 0, 0].every((v, k) => b(i + 4 + k) === v)) {
      const at = i + 10
      const end = i + 2 + length
      const little = b(at) === 0x49
      if (end - at < 8 || b(at) !== b(at + 1) || (!little && b(at) !== 0x4d)) return 1
      const u16 = (p: number) => (little ? b(p) | (b(p + 1) << 8) : (b(p) << 8) | b(p + 1))
      const u32 = (p: number) => (little ? u16(p) + u16(p + 2) * 65536 : u16(p) * 65536 + u16(p + 2))
      if (u16(at + 2) !== 42) return 1
      const ifd = u32(at + 4)
      if (ifd > end - at - 2) return 1
      let orientation = 1
      for (let k = 0, count = u16(at + ifd); k < count; k++) {
        const e = at + ifd + 2 + 12 * k
        if (e + 12 > end) break
        const type = u16(e + 2)
        const value = type === 3 ? u16(e + 8) : type === 4 ? u32(e + 8) : 0
        if (u16(e) === 274 && (type === 3 || type === 4) && value >= 1 && value <= 8) orientation = value
      }
      return orientation
    }
    i += 2 + length
  }
  return 1
}

/** Pixel size as the picture stands: a JPEG that its Exif turns a quarter has its sides swapped. */
export function pictureSeenSize(bytes: ArrayLike<number>): { width: number; height: number } | null {
  const size = pictureSize(bytes)
  if (!size || (bytes[0] as number) !== 0xff || jpegOrientation(bytes) < 5) return size
  return { width: size.height, height: size.width }
}

/** Copies sized by their place are this many pixels apart on their long side, and at most so many steps long. */
const PLACED_SIDE_STEP = 128
const MAX_PLACED_STEPS = 512

const positive = (v: number) => Number.isFinite(v) && v > 0

/**
 * The long side of a copy of a picture of `seen` pixels (as it stands) that is sharp where it is
 * drawn: `widthMm` by `heightMm` (one of them null: the picture's own aspect gives it) at
 * `pxPerMm` device pixels per millimetre, rounded up to a step. The shell sizes the previews it
 * makes when a design is opened by the same rule, so that a preview is the copy. 0 when the place
 * does not say it: neither size, a size or scale that is not positive, no known pixel size.
 */
export function placedSidePx(
  widthMm: number | null,
  heightMm: number | null,
  seen: { width: number; height: number } | null,
  pxPerMm: number,
): number {
  if ((widthMm === null && heightMm === null) || !seen || !positive(seen.width) || !positive(seen.height) || !positive(pxPerMm)) return 0
  if ((widthMm !== null && !positive(widthMm)) || (heightMm !== null && !positive(heightMm))) return 0
  const { width: w, height: h } = seen
  // Millimetres per pixel of the picture, on the axis that needs the most pixels.
  const mmPerPx =
    widthMm !== null && heightMm !== null ? Math.max(widthMm / w, heightMm / h) : widthMm !== null ? widthMm / w : (heightMm as number) / h
  const need = mmPerPx * Math.max(w, h) * pxPerMm
  const steps = Math.max(1, Math.ceil(need / PLACED_SIDE_STEP))
  return Math.min(steps, MAX_PLACED_STEPS) * PLACED_SIDE_STEP
}

/** How much larger than a copy the shell's preview of a photo may be to be drawn as the copy. */
const PREVIEW_AS_COPY = 1.25

/**
 * The shell's preview of the photo when it is about the size of a copy whose long side is
 * `maxSide` (and the photo larger): then it is the copy, drawn scaled at next to no cost, with
 * nothing for the page to decode. Known at once, so the canvas draws it in its first frame.
 */
export function previewAsCopy(bytes: Uint8Array | number[], maxSide: number): Uint8Array | null {
  const size = pictureSize(bytes)
  const preview = picturePreview(bytes)
  if (!size || !preview || Math.max(size.width, size.height) <= maxSide) return null
  const previewSize = pictureSize(preview)
  const long = previewSize ? Math.max(previewSize.width, previewSize.height) : 0
  return long >= maxSide && long <= maxSide * PREVIEW_AS_COPY ? preview : null
}

/**
 * An object URL of a copy whose long side is `maxSide`, or null when the picture is no larger
 * than that already, its size cannot be read, or the page cannot make copies.
 */
export async function downscaledUrl(bytes: Uint8Array | number[], type: string, maxSide: number): Promise<string | null> {
  const ready = previewAsCopy(bytes, maxSide)
  if (ready) return URL.createObjectURL(new Blob([ready as Uint8Array<ArrayBuffer>], { type: 'image/jpeg' }))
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
