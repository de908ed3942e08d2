import { useRef, type KeyboardEvent } from 'react'

export type ArrowBehaviour = 'select' | 'focus'

/**
 * Keyboard handling of a small radio group: the arrows move with wrap-around (selecting on the
 * way, or only moving focus), Space and Enter select the focused button.
 */
export function useRadioKeys(count: number, behaviour: ArrowBehaviour, select: (index: number) => void) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([])
  const ref = (index: number) => (element: HTMLButtonElement | null) => {
    buttons.current[index] = element
  }
  const onKeyDown = (index: number) => (event: KeyboardEvent<HTMLButtonElement>) => {
    let next: number | null = null
    if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') next = (index - 1 + count) % count
    else if (event.key === 'ArrowRight' || event.key === 'ArrowDown') next = (index + 1) % count
    if (next !== null) {
      event.preventDefault()
      buttons.current[next]?.focus()
      if (behaviour === 'select') select(next)
      return
    }
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault()
      select(index)
    }
  }
  return { ref, onKeyDown }
}
