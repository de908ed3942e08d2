// Messages that leave by themselves after a while: shared by the editor's panel notices and the
// application's message area, so it lives below both.

import { useCallback, useEffect, useRef, useState } from 'react'

import { useMediaQuery } from './mediaQuery'

/** Whether the system asks for reduced motion, followed live; false when it cannot be asked. */
export function usePrefersReducedMotion(): boolean {
  return useMediaQuery('(prefers-reduced-motion: reduce)')
}

export interface AutoDismiss {
  handleMouseEnter: () => void
  handleMouseLeave: () => void
  handleFocus: () => void
  handleBlur: () => void
  dismiss: () => void
  isPaused: boolean
  prefersReducedMotion: boolean
}

/**
 * Dismisses an active message after `durationMs`. A pause (pointer or focus) stops the clock
 * without lengthening the message's life: the paused time still counts.
 */
export function useAutoDismiss(active: boolean, durationMs: number, onDismiss: () => void): AutoDismiss {
  const prefersReducedMotion = usePrefersReducedMotion()
  const [isPaused, setIsPaused] = useState(false)
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null)
  const startRef = useRef<number | null>(null)
  const remainingRef = useRef<number | null>(null)
  const pauseStartRef = useRef<number | null>(null)
  const durationRef = useRef(durationMs)
  const onDismissRef = useRef(onDismiss)
  onDismissRef.current = onDismiss

  const stopTimer = useCallback(() => {
    if (timerRef.current !== null) {
      clearTimeout(timerRef.current)
      timerRef.current = null
    }
  }, [])

  const forget = useCallback(() => {
    startRef.current = null
    remainingRef.current = null
    pauseStartRef.current = null
  }, [])

  const fire = useCallback(() => {
    timerRef.current = null
    forget()
    onDismissRef.current()
  }, [forget])

  const startTimeout = useCallback(
    (ms: number) => {
      if (!(ms > 0)) {
        console.warn('startTimeout received non-positive duration:', ms)
        return
      }
      stopTimer()
      startRef.current = Date.now()
      remainingRef.current = ms
      timerRef.current = setTimeout(fire, ms)
    },
    [fire, stopTimer],
  )

  // A new duration while running freely starts over from the new full length next time.
  if (durationRef.current !== durationMs) {
    durationRef.current = durationMs
    if (!isPaused) forget()
  }

  useEffect(() => {
    if (!active) {
      stopTimer()
      forget()
      if (isPaused) setIsPaused(false)
      return
    }
    if (prefersReducedMotion) {
      stopTimer()
      return
    }
    if (timerRef.current === null && !isPaused) {
      startTimeout(remainingRef.current ?? durationMs)
    }
  }, [active, durationMs, isPaused, prefersReducedMotion, startTimeout, stopTimer, forget])

  useEffect(() => stopTimer, [stopTimer])

  const pause = useCallback(() => {
    if (timerRef.current === null) return
    const elapsed = Date.now() - (startRef.current ?? Date.now())
    remainingRef.current = Math.max(0, (remainingRef.current ?? durationRef.current) - elapsed)
    stopTimer()
    pauseStartRef.current = Date.now()
    setIsPaused(true)
  }, [stopTimer])

  const resume = useCallback(() => {
    if (pauseStartRef.current === null) return
    const pausedFor = Date.now() - pauseStartRef.current
    pauseStartRef.current = null
    const remaining = Math.max(0, (remainingRef.current ?? durationRef.current) - pausedFor)
    remainingRef.current = remaining
    setIsPaused(false)
    if (remaining <= 0) {
      stopTimer()
      forget()
      onDismissRef.current()
    }
    // Otherwise the effect restarts the timer for what remains once the pause has cleared.
  }, [forget, stopTimer])

  const dismiss = useCallback(() => {
    stopTimer()
    forget()
    setIsPaused(false)
    onDismissRef.current()
  }, [forget, stopTimer])

  return {
    handleMouseEnter: pause,
    handleMouseLeave: resume,
    handleFocus: pause,
    handleBlur: resume,
    dismiss,
    isPaused,
    prefersReducedMotion,
  }
}
