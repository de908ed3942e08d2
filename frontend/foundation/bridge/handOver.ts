import { validateImageDataOnce } from '../model/convert'
import type { StoredImageElement, StoredQRElement } from '../model/types'

type KeepFn = (lists: unknown[]) => Promise<void>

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
 * export or a preview later names them instead of carrying them through the webview. Lists the
 * shell already holds cost nothing; outside the shell this does nothing. Settles, never rejecting,
 * once every list has been handed over or refused.
 */
export function handOverDesignBytes(
  images: readonly StoredImageElement[],
  qrCodes: readonly StoredQRElement[],
): Promise<void> {
  const keep = shellKeep()
  if (!keep) return Promise.resolve()
  const lists: { bytes: number[]; image: boolean }[] = []
  for (const image of images) if (image.image_data?.length) lists.push({ bytes: image.image_data, image: true })
  for (const qr of qrCodes) if (qr.options?.logo_data?.length) lists.push({ bytes: qr.options.logo_data, image: false })
  const handed: Promise<void>[] = []
  // One list per task: going over a photo's list takes the main thread for some milliseconds.
  return new Promise<void>((resolve) => {
    const next = (i: number): void => {
      const entry = lists[i]
      if (!entry) {
        void Promise.all(handed).then(() => resolve())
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
