// A panel message that leaves by itself after its time, unless the pointer rests on it (the
// pause never lengthens its life) or the system asks for reduced motion (then it stays).

import { useCallback, useEffect, useRef, useState } from 'react'

const REDUCED_MOTION_QUERY = '(prefers-reduced-motion: reduce)'

function reducedMotionQuery(): MediaQueryList | null {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null
  try {
    return window.matchMedia(REDUCED_MOTION_QUERY)
  } catch {
    return null
  }
}

export interface TimedMessage {
  message: string | null
  /** Shows a text and starts its full time again. */
  show: (text: string) => void
  clear: () => void
  /** Starts the shown message's full time again (leaving its field does this). */
  restart: () => void
  onMouseEnter: () => void
  onMouseLeave: () => void
}

export function useTimedMessage(durationMs: number): TimedMessage {
  const [message, setMessage] = useState<string | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const deadline = useRef<number | null>(null)
  const paused = useRef(false)
  const reduced = useRef(reducedMotionQuery()?.matches ?? false)
  const mounted = useRef(true)

  const stop = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current)
    timer.current = null
  }, [])

  const clear = useCallback(() => {
    stop()
    deadline.current = null
    paused.current = false
    if (mounted.current) setMessage(null)
  }, [stop])

  const arm = useCallback(() => {
    stop()
    if (deadline.current === null || paused.current || reduced.current) return
    const left = deadline.current - Date.now()
    if (left <= 0) {
      clear()
      return
    }
    timer.current = setTimeout(clear, left)
  }, [stop, clear])

  const show = useCallback(
    (text: string) => {
      if (!mounted.current) return
      setMessage(text)
      deadline.current = Date.now() + durationMs
      arm()
    },
    [durationMs, arm],
  )

  const restart = useCallback(() => {
    if (deadline.current === null) return
    deadline.current = Date.now() + durationMs
    arm()
  }, [durationMs, arm])

  const onMouseEnter = useCallback(() => {
    paused.current = true
    stop()
  }, [stop])

  const onMouseLeave = useCallback(() => {
    paused.current = false
    arm()
  }, [arm])

  useEffect(() => {
    mounted.current = true
    const query = reducedMotionQuery()
    const follow = (event: MediaQueryListEvent) => {
      reduced.current = event.matches
      arm()
    }
    query?.addEventListener?.('change', follow)
    return () => {
      mounted.current = false
      query?.removeEventListener?.('change', follow)
      stop()
    }
  }, [arm, stop])

  return { message, show, clear, restart, onMouseEnter, onMouseLeave }
}
