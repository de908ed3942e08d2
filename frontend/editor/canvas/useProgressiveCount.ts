import { useEffect, useRef, useState } from 'react'

/**
 * How many of `count` items to draw now. Up to `batch` more than were drawn come at once (an
 * element added, a design of ordinary size); beyond that `batch` more each frame, so that a
 * design of thousands of texts is laid out over several frames instead of holding the page.
 * `listKey` names the list (its first item's id): when it changes, the count starts again, from
 * none drawn for one frame when more than a batch of the old list was drawn.
 */
export function useProgressiveCount(count: number, batch: number, listKey?: string): number {
  const drawn = useRef(0)
  // Another list (a design opened in place of one) starts again from none drawn. Taking down a
  // long list drawn before is a frame's work of its own: the new one starts in the next.
  const key = useRef(listKey)
  if (key.current !== listKey) {
    key.current = listKey
    drawn.current = drawn.current > batch ? -batch : 0
  }
  const [, setFrame] = useState(0)
  const limit = Math.min(count, Math.max(0, drawn.current + batch))
  useEffect(() => {
    drawn.current = limit
    if (limit >= count || typeof requestAnimationFrame !== 'function') return
    const id = requestAnimationFrame(() => setFrame((frame) => frame + 1))
    return () => cancelAnimationFrame(id)
  }, [limit, count])
  return limit
}
