import { validateImageDataOnce } from '../model/convert'
import type { ByteList, StoredImageElement, StoredQRElement } from '../model/types'
import { isArriving, whenArrived } from '../presets/held'

type KeepFn = (lists: unknown[]) => Promise<void>

// Lists already handed over (or found not to be bytes): the design changes on every step of a
// drag, and its photos need no second look then.
const handedOver = new WeakSet<ByteList>()

function shellKeep(): KeepFn | undefined {
  try {
    const keep = typeof window === 'undefined' ? undefined : window.__DESKHOST_INTERNALS__?.keep
    return typeof keep === 'function' ? (keep as KeepFn) : undefined
  } catch {
    return undefined
  }
}

/**
 * Hands the design's photos and logos to the shell while the user goes on working, so that an
 * export or a preview later names them instead of carrying them through the webview. A list is
 * looked at once; outside the shell this does nothing. Settles, never rejecting, once every new
 * list has been handed over or refused.
 */
export function handOverDesignBytes(
  images: readonly StoredImageElement[],
  qrCodes: readonly StoredQRElement[],
): Promise<void> {
  const keep = shellKeep()
  if (!keep) return Promise.resolve()
  const lists: { bytes: ByteList; image: boolean }[] = []
  const add = (bytes: ByteList | null | undefined, image: boolean): void => {
    if (!bytes?.length || handedOver.has(bytes)) return
    handedOver.add(bytes)
    lists.push({ bytes, image })
  }
  for (const image of images) add(image.image_data, true)
  for (const qr of qrCodes) add(qr.options?.logo_data, false)
  if (lists.length === 0) return Promise.resolve()
  const handed: Promise<void>[] = []
  // One list per task: going over a photo's list takes the main thread for some milliseconds.
  return new Promise<void>((resolve) => {
    const next = (i: number): void => {
      const entry = lists[i]
      if (!entry) {
        void Promise.all(handed).then(() => resolve())
        return
      }
      // A photo still arriving is handed over once it is whole; one that never arrives is not.
      if (isArriving(entry.bytes)) {
        whenArrived([entry.bytes]).then(
          () => next(i),
          () => next(i + 1),
        )
        return
      }
      try {
        // The export's check of the photo is done now too; a list it refuses is left for the
        // export to report.
        if (entry.image) validateImageDataOnce(entry.bytes)
        handed.push(keep([entry.bytes]).catch(() => undefined))
      } catch {
        // Not valid bytes: nothing to hand over.
      }
      setTimeout(() => next(i + 1), 0)
    }
    next(0)
  })
}
