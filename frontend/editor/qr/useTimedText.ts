import { useCallback, useEffect, useRef, useState } from 'react'
import { MESSAGE_TIME_MS } from './options'

/** A message that clears itself after `ms`; a new one restarts the wait. */
export function useTimedText(ms = MESSAGE_TIME_MS): [string | null, (text: string) => void, () => void] {
  const [text, setText] = useState<string | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current)
    timer.current = null
  }
  const show = useCallback(
    (next: string) => {
      stop()
      setText(next)
      timer.current = setTimeout(() => {
        timer.current = null
        setText(null)
      }, ms)
    },
    [ms],
  )
  const clear = useCallback(() => {
    stop()
    setText(null)
  }, [])
  useEffect(() => stop, [])
  return [text, show, clear]
}
