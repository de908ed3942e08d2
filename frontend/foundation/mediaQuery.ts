import { useEffect, useState } from 'react'

function query(text: string): MediaQueryList | null {
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(text) : null
  } catch {
    return null
  }
}

/** Whether the media query matches, followed live. */
export function useMediaQuery(text: string): boolean {
  const [matches, setMatches] = useState(() => query(text)?.matches ?? false)
  useEffect(() => {
    const list = query(text)
    if (!list) return
    const update = () => setMatches(list.matches)
    update()
    if (typeof list.addEventListener === 'function') {
      list.addEventListener('change', update)
      return () => list.removeEventListener('change', update)
    }
    // Older engines only know the listener pair.
    list.addListener(update)
    return () => list.removeListener(update)
  }, [text])
  return matches
}
