// A browser follows a touch with emulated mouse events; while `active` is set those are
// ignored, from the touch's start until a short while after it ends.

import { useCallback, useEffect, useMemo, useRef } from 'react'
import { TOUCH_SUPPRESSION_MS } from './geometry'

export interface TouchSuppression {
  active: { readonly current: boolean }
  /** A touch began: suppress from now on, with no release pending. */
  hold: () => void
  /** The touch is over: stop suppressing after TOUCH_SUPPRESSION_MS. */
  releaseLater: () => void
}

export function useTouchSuppression(): TouchSuppression {
  const active = useRef(false)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)

  const hold = useCallback(() => {
    active.current = true
    if (timer.current !== null) clearTimeout(timer.current)
    timer.current = null
  }, [])

  const releaseLater = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current)
    timer.current = setTimeout(() => {
      active.current = false
      timer.current = null
    }, TOUCH_SUPPRESSION_MS)
  }, [])

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current)
    },
    [],
  )

  return useMemo(() => ({ active, hold, releaseLater }), [hold, releaseLater])
}
