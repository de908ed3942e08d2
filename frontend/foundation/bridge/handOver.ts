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
 * shell already holds cost nothing; outside the shell this does nothing.
 */
export function handOverDesignBytes(images: readonly StoredImageElement[], qrCodes: readonly StoredQRElement[]): void {
  const keep = shellKeep()
  if (!keep) return
  const lists: unknown[] = []
  for (const image of images) if (image.image_data?.length) lists.push(image.image_data)
  for (const qr of qrCodes) if (qr.options?.logo_data?.length) lists.push(qr.options.logo_data)
  // One list per task: copying a photo's list out takes the main thread for some milliseconds.
  const next = (i: number): void => {
    if (i >= lists.length) return
    void keep([lists[i]]).catch(() => undefined)
    setTimeout(() => next(i + 1), 0)
  }
  next(0)
}
