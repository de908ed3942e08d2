// Photos of an opened design whose bytes are still on their way from the shell. The design holds
// each as a list of its final length with only its head filled in (enough for its type and
// pixel size); the canvas draws the preview meanwhile. The rest is written into the same list
// when it arrives, so every reference the page took stays good. Until then nothing may read the
// whole list: the paper, a saved file, the hand-over and the canvas's own decode wait for it.

const arriving = new WeakMap<object, Promise<void>>()
/** Bytes filled in per task when held photos arrive. */
const FILL_SLICE_BYTES = 2 << 20
// A name for each list that was ever held, for caches keyed by the bytes' contents: sampled
// before and after its arrival they would differ.
const names = new WeakMap<object, string>()
let named = 0

/** True while `bytes` is a held photo whose bytes have not all arrived. */
export function isArriving(bytes: unknown): boolean {
  return typeof bytes === 'object' && bytes !== null && arriving.has(bytes)
}

/** A name that stays the same for a held photo before and after it arrives; none for others. */
export function heldName(bytes: unknown): string | undefined {
  return typeof bytes === 'object' && bytes !== null ? names.get(bytes) : undefined
}

/** Settles when every held list among `lists` has arrived; rejects when one cannot. */
export function whenArrived(lists: Iterable<unknown>): Promise<void> {
  const waits: Promise<void>[] = []
  for (const list of lists) {
    const wait = typeof list === 'object' && list !== null ? arriving.get(list) : undefined
    if (wait) waits.push(wait)
  }
  return waits.length === 0 ? Promise.resolve() : Promise.all(waits).then(() => undefined)
}

/** As `whenArrived`, for the pictures of a design. */
export function picturesArrived(images: readonly { image_data: unknown }[] | undefined): Promise<void> {
  return whenArrived((images ?? []).map((image) => image.image_data))
}

/**
 * Marks `targets` as arriving and fills them from `bytes` once it settles: one list per target,
 * in order, each of the target's length. A failure leaves them marked, so nothing is ever read
 * or written from a head.
 */
export function awaitPictures(targets: readonly Uint8Array[], bytes: Promise<readonly Uint8Array[]>): Promise<void> {
  const filled = bytes.then(async (lists) => {
    if (lists.length !== targets.length || lists.some((list, i) => list.length !== targets[i]?.length)) {
      throw new Error('the pictures did not arrive whole')
    }
    // A slice per task: the lists' fresh memory faults in page by page, and the photos of a design
    // filled at once held the page for a few hundred milliseconds.
    let copied = 0
    for (const [i, list] of lists.entries()) {
      const target = targets[i] as Uint8Array
      for (let at = 0; at < list.length; at += FILL_SLICE_BYTES) {
        if (copied > 0) await new Promise((resume) => setTimeout(resume, 0))
        const part = list.subarray(at, at + FILL_SLICE_BYTES)
        target.set(part, at)
        copied += part.length
      }
    }
    for (const target of targets) arriving.delete(target)
  })
  // Awaited by whoever needs the bytes; the failure is theirs to report.
  filled.catch(() => undefined)
  for (const target of targets) {
    names.set(target, `held-${++named}`)
    arriving.set(target, filled)
  }
  return filled
}
