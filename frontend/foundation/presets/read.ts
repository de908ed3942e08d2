// A preset file to the design it holds, off the page's main thread where the page can start a
// worker: a file of tens of megabytes (photos as Base64) is read as text, parsed and decoded there,
// and its pictures come back as transferred byte buffers, so the window keeps drawing meanwhile.

import { deserializeTemplate, validatePreset, type DeserializedTemplate } from './preset'

/** A preset file's bytes as text: UTF-8, a leading byte order mark dropped, bad sequences replaced. */
export function presetText(file: string | Uint8Array): string {
  return typeof file === 'string' ? file : new TextDecoder('utf-8').decode(file)
}

/** The design in a preset file's text; raises with the same texts on the main thread or off it. */
export function readPresetText(file: string | Uint8Array): DeserializedTemplate {
  const text = presetText(file)
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure)
    throw new Error(`Invalid JSON in template file: ${message}`, { cause: failure })
  }
  if (!validatePreset(parsed)) throw new Error('Invalid template preset file format')
  return deserializeTemplate(parsed)
}

export type PresetWorkerAnswer = { ok: DeserializedTemplate } | { error: string }

/** The buffers of the design's pictures and logos, handed back without a copy. */
export function designBuffers(loaded: DeserializedTemplate): ArrayBuffer[] {
  const buffers = new Set<ArrayBuffer>()
  const add = (bytes: unknown) => {
    if (bytes instanceof Uint8Array && bytes.buffer instanceof ArrayBuffer && bytes.byteLength > 0) buffers.add(bytes.buffer)
  }
  for (const image of loaded.imageElements) add(image.image_data)
  for (const qr of loaded.qrCodeElements) add(qr.options.logo_data)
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

/** As `readPresetText`, in a worker when one can be started (one per file), else here. */
export function readPresetOffThread(text: string | Uint8Array): Promise<DeserializedTemplate> {
  const worker = startWorker()
  if (!worker) return Promise.resolve().then(() => readPresetText(text))
  return new Promise<DeserializedTemplate>((resolve, reject) => {
    let settled = false
    const here = () => {
      if (settled) return
      settled = true
      worker.terminate()
      try {
        resolve(readPresetText(text))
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
        return
      }
      settled = true
      clearTimeout(silence)
      worker.terminate()
      if ('ok' in answer) resolve(answer.ok)
      else reject(new Error(answer.error))
    }
    // A worker that cannot run (its script refused): the file is read here instead.
    worker.onerror = (event) => {
      event.preventDefault()
      clearTimeout(silence)
      here()
    }
    worker.postMessage(text)
  })
}

/** How long a worker may take to start before the file is read on the page's thread. */
const WORKER_START_MS = 5000
