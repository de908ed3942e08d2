import { useEffect, useState } from 'react'

/** `value` as it was when it last stayed unchanged for `delayMs`. */
export function useDebounce<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value)
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), Math.max(0, delayMs))
    return () => clearTimeout(timer)
  }, [value, delayMs])
  return settled
}
