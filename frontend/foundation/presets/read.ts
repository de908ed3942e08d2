// A preset file to the design it holds, off the page's main thread where the page can start a
// worker. The shell sends the file split: its JSON text with the pictures and logos taken out,
// and their bytes beside it (u32 JSON length, u32 count, u32 length of each, the text, the bytes;
// little-endian). Only the small text is parsed here, and each picture keeps its bytes, in its own
// buffer handed back without a copy, so the window keeps drawing meanwhile.

import { deserializeTemplate, validatePreset, type DeserializedTemplate } from './preset'
import { awaitPictures } from './held'
import { keepPicturePreview } from './previews'

/** A preset file's bytes as text: UTF-8, a leading byte order mark dropped, bad sequences replaced. */
export function presetText(file: string | Uint8Array): string {
  return typeof file === 'string' ? file : new TextDecoder('utf-8').decode(file)
}

/** A photo the shell kept back: only its head is among the blobs (see held.ts). */
export interface HeldBlob {
  blob: number
  length: number
}

/** The JSON text and the taken-out bytes of a split preset file. */
export interface SplitPreset {
  json: Uint8Array
  blobs: Uint8Array[]
  /** The photos the shell holds for a second read, and the ticket to take them with. */
  held?: { blobs: HeldBlob[]; ticket: string }
}

/**
 * Reads the split form; each blob gets a buffer of its own, so the body can go (with `views`,
 * each is a view into the body instead, for bytes copied elsewhere at once). After the blobs the
 * shell may add: u32 held count, (u32 blob index, u32 whole length) for each, u32 ticket length,
 * the ticket.
 */
export function unpackSplitPreset(body: Uint8Array, { views = false }: { views?: boolean } = {}): SplitPreset {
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
    blobs.push(views ? body.subarray(at, at + n) : body.slice(at, at + n))
    at += n
  }
  if (json.length !== jsonLength || at > body.length) throw malformed()
  if (at === body.length) return { json, blobs }
  // The held photos' trailer.
  const u32 = (offset: number) => {
    if (offset + 4 > body.length) throw malformed()
    return view.getUint32(offset, true)
  }
  const heldCount = u32(at)
  if (heldCount > (body.length - at) / 8) throw malformed()
  at += 4
  const held: HeldBlob[] = []
  for (let i = 0; i < heldCount; i++, at += 8) {
    const entry = { blob: u32(at), length: u32(at + 4) }
    const head = blobs[entry.blob]
    if (!head || head.length > entry.length || held.some((h) => h.blob === entry.blob)) throw malformed()
    held.push(entry)
  }
  const ticketLength = u32(at)
  at += 4
  if (at + ticketLength !== body.length) throw malformed()
  const ticket = new TextDecoder().decode(body.subarray(at))
  return { json, blobs, held: { blobs: held, ticket } }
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
function putBlobsBack(
  parsed: unknown,
  blobs: readonly Uint8Array[],
  held: readonly HeldBlob[] = [],
): { previews: (Uint8Array | null)[]; heldImages: (number | null)[] } {
  const previews: (Uint8Array | null)[] = []
  const heldImages: (number | null)[] = held.map(() => null)
  if (blobs.length === 0 || !isObject(parsed) || !isObject(parsed.template)) return { previews, heldImages }
  const template = parsed.template
  // A held photo's list has its whole length from the start, its head filled in.
  const whole = new Map<number, Uint8Array>()
  const heldAt = new Map<number, number>()
  held.forEach(({ blob, length }, i) => {
    heldAt.set(blob, i)
    const head = blobs[blob] as Uint8Array
    // A plain buffer: the webview writes a view of a growable one into a blob as decimal text.
    const list = new Uint8Array(length)
    list.set(head)
    whole.set(blob, list)
  })
  const placeholder = (v: unknown): { bytes: Uint8Array; preview: Uint8Array | null; index: number } | undefined => {
    if (!isObject(v)) return undefined
    const keys = Object.keys(v)
    const index = v[PLACEHOLDER]
    const preview = v[PREVIEW]
    const bytes = typeof index === 'number' ? (whole.get(index) ?? blobs[index]) : undefined
    if (!bytes || keys.length !== (preview === undefined ? 1 : 2)) return undefined
    const made = typeof preview === 'number' ? blobs[preview] : undefined
    if (preview !== undefined && made === undefined) return undefined
    return { bytes, preview: made && made.length > 0 ? made : null, index: index as number }
  }
  const putLogo = (qr: unknown) => {
    if (!isObject(qr) || !isObject(qr.options)) return
    const found = placeholder(qr.options.logo_data)
    if (found) qr.options.logo_data = found.bytes
  }
  putLogo(template.qrCode)
  if (Array.isArray(template.qrCodeElements)) template.qrCodeElements.forEach(putLogo)
  if (Array.isArray(template.imageElements)) {
    template.imageElements.forEach((image: unknown, i: number) => {
      const found = isObject(image) ? placeholder(image.image_data_base64) : undefined
      if (found && isObject(image)) image.image_data_base64 = found.bytes
      previews.push(found?.preview ?? null)
      const heldIndex = found ? heldAt.get(found.index) : undefined
      if (heldIndex !== undefined) heldImages[heldIndex] = i
    })
  }
  return { previews, heldImages }
}

/** The design of a preset file and the previews of its images, by their place. */
export interface ReadPreset {
  design: DeserializedTemplate
  previews: (Uint8Array | null)[]
  /**
   * The photos still held by the shell: the ticket, and for each held photo in the shell's order
   * the place of the image that shows it (null: none does, as with a name given twice).
   */
  held?: { ticket: string; images: (number | null)[]; lengths: number[] }
}

function readPreset(file: string | Uint8Array, blobs: readonly Uint8Array[], held?: SplitPreset['held']): ReadPreset {
  const text = presetText(file)
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure)
    throw new Error(`Invalid JSON in template file: ${message}`, { cause: failure })
  }
  const { previews, heldImages } = putBlobsBack(parsed, blobs, held?.blobs)
  if (!validatePreset(parsed)) throw new Error('Invalid template preset file format')
  const design = deserializeTemplate(parsed)
  if (!held || held.blobs.length === 0) return { design, previews }
  return { design, previews, held: { ticket: held.ticket, images: heldImages, lengths: held.blobs.map((b) => b.length) } }
}

/** The design in a preset file's text; raises with the same texts on the main thread or off it. */
export function readPresetText(file: string | Uint8Array): DeserializedTemplate {
  return readPreset(file, []).design
}

/** The design in the shell's split form of a preset file, with the previews of its images. */
export function readSplitPreset(body: Uint8Array): ReadPreset {
  const { json, blobs, held } = unpackSplitPreset(body)
  return readPreset(json, blobs, held)
}

/** What the page must take from the shell to complete the held photos of a read design. */
export interface HeldPictures {
  ticket: string
  /** The lists to fill, in the shell's order. */
  targets: Uint8Array[]
}

/** The held photos of a read design, if any; a photo no image shows gets a list of its own. */
export function heldPictures({ design, held }: ReadPreset): HeldPictures | null {
  if (!held) return null
  const targets = held.images.map((image, i) => {
    const list = image === null ? undefined : design.imageElements[image]?.image_data
    return list instanceof Uint8Array && list.length === held.lengths[i] ? list : new Uint8Array(held.lengths[i] ?? 0)
  })
  return { ticket: held.ticket, targets }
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

/** Reads one preset file; started before the file is chosen, so that its worker is up in time. */
export interface PresetReader {
  /**
   * As `readSplitPreset`, in the worker when it runs (and is up, for a small text), else here.
   * The photos the shell still holds are asked of `takeHeld` and marked as arriving before the
   * design is given out; without it they can never arrive, and nothing is written from their heads.
   */
  read(body: Uint8Array, takeHeld?: (ticket: string) => Promise<Uint8Array[]>): Promise<DeserializedTemplate>
  /** Ends the worker when no file comes (the dialog was cancelled). */
  stop(): void
}

export function startPresetReader(): PresetReader {
  const worker = startWorker()
  let ready = false
  let broken = worker === null
  // What the read in progress is told: the worker is up or broken, or it answered.
  let changed: (() => void) | null = null
  let answered: ((answer: PresetWorkerAnswer) => void) | null = null
  if (worker) {
    worker.onmessage = (event: MessageEvent<PresetWorkerAnswer | 'ready'>) => {
      if (event.data === 'ready') {
        ready = true
        changed?.()
      } else {
        answered?.(event.data)
      }
    }
    // A worker that cannot run (its script refused): the file is read here instead.
    worker.onerror = (event) => {
      event.preventDefault()
      broken = true
      changed?.()
    }
  }
  const stop = () => worker?.terminate()
  const read = (body: Uint8Array, takeHeld?: (ticket: string) => Promise<Uint8Array[]>): Promise<DeserializedTemplate> => {
    const done = (loaded: ReadPreset): DeserializedTemplate => {
      const held = heldPictures(loaded)
      if (held) {
        const taken = takeHeld
          ? Promise.resolve().then(() => takeHeld(held.ticket))
          : Promise.reject(new Error('the pictures did not arrive whole'))
        void awaitPictures(held.targets, taken)
      }
      return withPreviews(loaded)
    }
    // A small text is parsed sooner here than a worker starts; only a long one could hold the page.
    const small = body.length >= 4 && new DataView(body.buffer, body.byteOffset, 4).getUint32(0, true) <= SMALL_TEXT_BYTES
    if (!worker || broken || (small && !ready)) {
      stop()
      return Promise.resolve().then(() => done(readSplitPreset(body)))
    }
    return new Promise<DeserializedTemplate>((resolve, reject) => {
      let settled = false
      let sent = false
      const finish = () => {
        settled = true
        clearTimeout(silence)
        changed = null
        answered = null
        stop()
      }
      const here = () => {
        if (settled) return
        finish()
        if (sent) {
          // The body went to the worker with its buffer; nothing is left here to read.
          reject(new Error('Failed to read template file: the reader stopped'))
          return
        }
        try {
          resolve(done(readSplitPreset(body)))
        } catch (error) {
          reject(error)
        }
      }
      const send = () => {
        if (settled || sent || !ready) return
        // Handed over, not copied: tens of megabytes would be cloned on this thread.
        sent = true
        clearTimeout(silence)
        worker.postMessage(body, body.buffer instanceof ArrayBuffer ? [body.buffer] : [])
      }
      // A worker whose script never runs (a page bundled without it) says nothing at all.
      const silence = setTimeout(here, WORKER_START_MS)
      changed = () => (broken ? here() : send())
      answered = (answer) => {
        if (settled) return
        finish()
        if ('ok' in answer) resolve(done(answer.ok))
        else reject(new Error(answer.error))
      }
      send()
    })
  }
  return { read, stop }
}

/** A reader started now for `body`: see `PresetReader.read`. */
export function readPresetOffThread(
  body: Uint8Array,
  takeHeld?: (ticket: string) => Promise<Uint8Array[]>,
): Promise<DeserializedTemplate> {
  return startPresetReader().read(body, takeHeld)
}

/** How long a worker may take to start before the file is read on the page's thread. */
const WORKER_START_MS = 5000
/** The longest JSON text read on the page's thread: a few milliseconds of parsing. */
const SMALL_TEXT_BYTES = 256 * 1024
