// A panel message's text and its generation: each new message (or a restart) is a new
// generation, and the block that shows it runs a fresh auto-dismiss timer.

import { useCallback, useEffect, useRef, useState } from 'react'

export interface TimedMessage {
  message: string | null
  /** Bumped by every show and restart; the shown block is keyed on it. */
  generation: number
  durationMs: number
  /** Shows a text and starts its full time again. */
  show: (text: string) => void
  clear: () => void
  /** Starts the shown message's full time again (leaving its field does this). */
  restart: () => void
}

export function useTimedMessage(durationMs: number): TimedMessage {
  const [state, setState] = useState<{ message: string | null; generation: number }>({ message: null, generation: 0 })
  const mounted = useRef(true)
  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
    }
  }, [])

  const show = useCallback((text: string) => {
    if (mounted.current) setState((current) => ({ message: text, generation: current.generation + 1 }))
  }, [])
  const clear = useCallback(() => {
    if (mounted.current) setState((current) => (current.message === null ? current : { ...current, message: null }))
  }, [])
  const restart = useCallback(() => {
    if (mounted.current) {
      setState((current) => (current.message === null ? current : { ...current, generation: current.generation + 1 }))
    }
  }, [])

  return { message: state.message, generation: state.generation, durationMs, show, clear, restart }
}
