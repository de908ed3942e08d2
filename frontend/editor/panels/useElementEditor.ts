// The editors' local copy of the element they edit: partial changes merge into it and the
// whole merged element goes to the application.

import { useCallback, useRef, useState } from 'react'
import type { Position } from '../../foundation/model'

export type ElementPatch<T> = Partial<T> | ((current: T) => Partial<T>)

export interface ElementEditor<T> {
  element: T
  setElement: (element: T) => void
  handleChange: (patch: ElementPatch<T>) => void
  handlePositionChange: (axis: 'x' | 'y', value: number) => void
}

export function useElementEditor<T extends { position: Position }>(
  given: T | null | undefined,
  createInitial: () => T,
  onChange: (element: T) => void,
): ElementEditor<T> {
  const [element, setElementState] = useState<T>(() => given ?? createInitial())
  // The latest copy, so two changes in one event both see the earlier one.
  const latest = useRef(element)
  // The element last given is remembered even when it is the one this copy just handed out: an
  // undo back to the element before must still count as news.
  const seenGiven = useRef(given)
  if (given !== seenGiven.current) {
    seenGiven.current = given
    // The element this copy just handed out, coming back from the application, is no news: taking
    // it again would only draw the editor twice for each keystroke.
    if (given && given !== latest.current) {
      latest.current = given
      setElementState(given)
    }
  }

  const onChangeRef = useRef(onChange)
  onChangeRef.current = onChange

  const setElement = useCallback((next: T) => {
    latest.current = next
    setElementState(next)
  }, [])

  const handleChange = useCallback((patch: ElementPatch<T>) => {
    const current = latest.current
    const partial = typeof patch === 'function' ? patch(current) : patch
    const merged = { ...current, ...partial }
    latest.current = merged
    setElementState(merged)
    onChangeRef.current(merged)
  }, [])

  const handlePositionChange = useCallback(
    (axis: 'x' | 'y', value: number) => {
      handleChange((current) => ({ position: { ...current.position, [axis]: value } }) as Partial<T>)
    },
    [handleChange],
  )

  return { element, setElement, handleChange, handlePositionChange }
}
