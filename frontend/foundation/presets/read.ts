// A preset file to the design it holds, off the page's main thread where the page can start a
// worker. The shell sends the file split: its JSON text with the pictures and logos taken out,
// and their bytes beside it (u32 JSON length, u32 count, u32 length of each, the text, the bytes;
// little-endian). Only the small text is parsed here, and each picture keeps its bytes, in its own
// buffer handed back without a copy, so the window keeps drawing meanwhile.

import { deserializeTemplate, validatePreset, type DeserializedTemplate } from './preset'
import { keepPicturePreview } from './previews'

/** A preset file's bytes as text: UTF-8, a leading byte order mark dropped, bad sequences replaced. */
export function presetText(file: string | Uint8Array): string {
  return typeof file === 'string' ? file : new TextDecoder('utf-8').decode(file)
}

/** The JSON text and the taken-out bytes of a split preset file. */
export interface SplitPreset {
  json: Uint8Array
  blobs: Uint8Array[]
}

/** Reads the split form; each blob gets a buffer of its own, so the body can go. */
export function unpackSplitPreset(body: Uint8Array): SplitPreset {
  const view = new DataView(body.buffer, body.byteOffset, body.byteLength)
  const malformed = () => new Error('Failed to read template file: the file did not arrive whole')
  if (body.length < 8) throw malformed()
  const jsonLength = view.getUint32(0, true)
  const count = view.getUint32(4, true)
  if (count > (body.length - 8) / 4) throw malformed()
  let at = 8 + 4 * count
  const json = body.subarray(at, at + jsonLength)
  at += jsonLength
  const blobs: Uint8Array[] = []
  for (let i = 0; i < count; i++) {
    const n = view.getUint32(8 + 4 * i, true)
    blobs.push(body.slice(at, at + n))
    at += n
  }
  if (json.length !== jsonLength || at !== body.length) throw malformed()
  return { json, blobs }
}

const PLACEHOLDER = '\u0000bytes'
const PREVIEW = '\u0000preview'

type Obj = Record<string, unknown>
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v)

/**
 * Puts the bytes back where the shell took them out: only at the places it takes from (a
 * picture's Base64 text, a QR code's logo list), so nothing else in a file can stand for bytes.
 * Gives the previews the shell made, by the picture's place in the file's list of images.
 */
function putBlobsBack(parsed: unknown, blobs: readonly Uint8Array[]): (Uint8Array | null)[] {
  const previews: (Uint8Array | null)[] = []
  if (blobs.length === 0 || !isObject(parsed) || !isObject(parsed.template)) return previews
  const template = parsed.template
  const placeholder = (v: unknown): { bytes: Uint8Array; preview: Uint8Array | null } | undefined => {
    if (!isObject(v)) return undefined
    const keys = Object.keys(v)
    const index = v[PLACEHOLDER]
    const preview = v[PREVIEW]
    const bytes = typeof index === 'number' ? blobs[index] : undefined
    if (!bytes || keys.length !== (preview === undefined ? 1 : 2)) return undefined
    const made = typeof preview === 'number' ? blobs[preview] : undefined
    if (preview !== undefined && made === undefined) return undefined
    return { bytes, preview: made && made.length > 0 ? made : null }
  }
  const putLogo = (qr: unknown) => {
    if (!isObject(qr) || !isObject(qr.options)) return
    const found = placeholder(qr.options.logo_data)
    if (found) qr.options.logo_data = found.bytes
  }
  putLogo(template.qrCode)
  if (Array.isArray(template.qrCodeElements)) template.qrCodeElements.forEach(putLogo)
  if (Array.isArray(template.imageElements)) {
    for (const image of template.imageElements) {
      const found = isObject(image) ? placeholder(image.image_data_base64) : undefined
      if (found) image.image_data_base64 = found.bytes
      previews.push(found?.preview ?? null)
    }
  }
  return previews
}

/** The design of a preset file and the previews of its images, by their place. */
export interface ReadPreset {
  design: DeserializedTemplate
  previews: (Uint8Array | null)[]
}

function readPreset(file: string | Uint8Array, blobs: readonly Uint8Array[]): ReadPreset {
  const text = presetText(file)
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure)
    throw new Error(`Invalid JSON in template file: ${message}`, { cause: failure })
  }
  const previews = putBlobsBack(parsed, blobs)
  if (!validatePreset(parsed)) throw new Error('Invalid template preset file format')
  return { design: deserializeTemplate(parsed), previews }
}

/** The design in a preset file's text; raises with the same texts on the main thread or off it. */
export function readPresetText(file: string | Uint8Array): DeserializedTemplate {
  return readPreset(file, []).design
}

/** The design in the shell's split form of a preset file, with the previews of its images. */
export function readSplitPreset(body: Uint8Array): ReadPreset {
  const { json, blobs } = unpackSplitPreset(body)
  return readPreset(json, blobs)
}

/** The design, its photos' previews now known to the canvas. */
export function withPreviews({ design, previews }: ReadPreset): DeserializedTemplate {
  design.imageElements.forEach((image, i) => {
    const preview = previews[i]
    if (preview && image.image_data instanceof Uint8Array) keepPicturePreview(image.image_data, preview)
  })
  return design
}

export type PresetWorkerAnswer = { ok: ReadPreset } | { error: string }

/** The buffers of the design's pictures, logos and previews, handed back without a copy. */
export function designBuffers({ design, previews }: ReadPreset): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>()
  const add = (bytes: unknown) => {
    if (bytes instanceof Uint8Array && bytes.buffer instanceof ArrayBuffer && bytes.byteLength > 0) buffers.add(bytes.buffer)
  }
  for (const image of design.imageElements) add(image.image_data)
  for (const qr of design.qrCodeElements) add(qr.options.logo_data)
  for (const preview of previews) add(preview)
  return [...buffers]
}

function startWorker(): Worker | null {
  if (typeof Worker !== 'function') return null
  try {
    return new Worker(new URL('./presetWorker.ts', import.meta.url), { type: 'module' })
  } catch {
    return null
  }
}

/** As `readSplitPreset`, in a worker when one can be started (one per file), else here. */
export function readPresetOffThread(body: Uint8Array): Promise<DeserializedTemplate> {
  const worker = startWorker()
  if (!worker) return Promise.resolve().then(() => withPreviews(readSplitPreset(body)))
  return new Promise<DeserializedTemplate>((resolve, reject) => {
    let settled = false
    let sent = false
    const here = () => {
      if (settled) return
      settled = true
      worker.terminate()
      if (sent) {
        // The body went to the worker with its buffer; nothing is left here to read.
        reject(new Error('Failed to read template file: the reader stopped'))
        return
      }
      try {
        resolve(withPreviews(readSplitPreset(body)))
      } catch (error) {
        reject(error)
      }
    }
    // A worker whose script never runs (a page bundled without it) says nothing at all.
    const silence = setTimeout(here, WORKER_START_MS)
    worker.onmessage = (event: MessageEvent<PresetWorkerAnswer | 'ready'>) => {
      if (settled) return
      const answer = event.data
      if (answer === 'ready') {
        clearTimeout(silence)
        // Handed over, not copied: tens of megabytes would be cloned on this thread.
        sent = true
        worker.postMessage(body, body.buffer instanceof ArrayBuffer ? [body.buffer] : [])
        return
      }
      settled = true
      worker.terminate()
      if ('ok' in answer) resolve(withPreviews(answer.ok))
      else reject(new Error(answer.error))
    }
    // A worker that cannot run (its script refused): the file is read here instead.
    worker.onerror = (event) => {
      event.preventDefault()
      clearTimeout(silence)
      here()
    }
  })
}

/** How long a worker may take to start before the file is read on the page's thread. */
const WORKER_START_MS = 5000
