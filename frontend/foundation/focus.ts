// Keeps keyboard focus inside an open dialog and gives it back when the dialog closes.

import { useEffect, useRef, type RefObject } from 'react'

const NOT_HIDDEN = ':not([aria-hidden="true"])'

export const FOCUSABLE_SELECTOR = [
  `button:not([disabled])${NOT_HIDDEN}`,
  `a[href]${NOT_HIDDEN}`,
  `input:not([disabled])${NOT_HIDDEN}`,
  `select:not([disabled])${NOT_HIDDEN}`,
  `textarea:not([disabled])${NOT_HIDDEN}`,
  `[contenteditable="true"]${NOT_HIDDEN}`,
  `audio[controls]${NOT_HIDDEN}`,
  `video[controls]${NOT_HIDDEN}`,
  `[tabindex]:not([tabindex="-1"]):not([disabled])${NOT_HIDDEN}`,
].join(', ')

const FALLBACK_SELECTOR = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ')

const NATURALLY_FOCUSABLE = new Set(['BUTTON', 'A', 'INPUT', 'SELECT', 'TEXTAREA'])

export function isElementVisible(element: Element): boolean {
  if (!(element instanceof HTMLElement)) return false
  const style = window.getComputedStyle(element)
  if (style.display === 'none' || style.visibility === 'hidden') return false
  if (element.offsetParent !== null) return true
  return style.position === 'fixed' && element.getClientRects().length > 0
}

/** The focusable, visible elements inside `container`, in document order. */
export function getFocusableElements(container: Element | null | undefined): HTMLElement[] {
  if (!container) return []
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE_SELECTOR)).filter(isElementVisible)
}

export function isElementVisibleAndRenderable(element: Element): boolean {
  if (!(element instanceof HTMLElement)) return false
  for (let node: HTMLElement | null = element; node && node !== document.body; node = node.parentElement) {
    if (node.hidden || node.getAttribute('aria-hidden') === 'true') return false
    const style = window.getComputedStyle(node)
    if (style.display === 'none' || style.visibility === 'hidden') return false
  }
  if (element.offsetParent === null) {
    const box = element.getBoundingClientRect()
    if (box.width === 0 || box.height === 0) return false
    const overlaps = box.bottom > 0 && box.right > 0 && box.top < window.innerHeight && box.left < window.innerWidth
    if (!overlaps) return false
  }
  return true
}

/** Focuses `previous` if it is still in the page, else the first visible control; true when focus landed. */
export function restoreFocusWithFallback(previous?: Element | null): boolean {
  if (previous instanceof HTMLElement || previous instanceof SVGElement) {
    if (previous.isConnected) {
      try {
        previous.focus()
        return true
      } catch (error) {
        console.debug('[Focus Management] Previous element exists but is not focusable:', error)
      }
    } else {
      console.debug('[Focus Management] Previous element no longer exists in DOM')
    }
  }
  try {
    const candidate = Array.from(document.querySelectorAll<HTMLElement>(FALLBACK_SELECTOR)).find(
      isElementVisibleAndRenderable,
    )
    if (candidate) {
      candidate.focus()
      return true
    }
  } catch (error) {
    console.debug('[Focus Management] Could not find any focusable element:', error)
  }
  return false
}

export interface FocusTrapOptions {
  enabled?: boolean
  onEscape?: () => void
  excludeFromTrap?: readonly Element[]
  autoFocus?: boolean
}

const NO_EXCLUSIONS: readonly Element[] = []

export function useFocusTrap(containerRef: RefObject<HTMLElement | null>, options: FocusTrapOptions = {}): void {
  const { enabled = true, onEscape, excludeFromTrap = NO_EXCLUSIONS, autoFocus = true } = options
  // Read through a ref: a new list must not re-arm the trap (and move focus).
  const excludedRef = useRef(excludeFromTrap)
  excludedRef.current = excludeFromTrap

  useEffect(() => {
    const container = containerRef.current
    if (!enabled || !container) return

    let restoreTabIndex: (() => void) | null = null
    let focusTimer: ReturnType<typeof setTimeout> | undefined

    if (autoFocus) {
      const first = getFocusableElements(container)[0]
      if (first) {
        if (document.activeElement !== first) focusTimer = setTimeout(() => first.focus(), 0)
      } else {
        const focusable = NATURALLY_FOCUSABLE.has(container.tagName) || container.isContentEditable
        if (!focusable && !container.hasAttribute('tabindex')) {
          container.setAttribute('tabindex', '-1')
          restoreTabIndex = () => container.removeAttribute('tabindex')
          console.warn(
            '[useFocusTrap] Container element is not focusable. Temporarily setting tabindex="-1" to enable focus. ' +
              'Consider adding tabindex="-1" to the container element to avoid this warning.',
            container,
          )
        }
        focusTimer = setTimeout(() => container.focus(), 0)
      }
    }

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && onEscape) {
        event.preventDefault()
        onEscape()
        return
      }
      if (event.key !== 'Tab') return
      const active = document.activeElement
      if (active && excludedRef.current.includes(active)) return
      const focusables = getFocusableElements(container)
      if (focusables.length === 0) return
      const first = focusables[0]!
      const last = focusables[focusables.length - 1]!
      if (event.shiftKey && active === first) {
        event.preventDefault()
        last.focus()
      } else if (!event.shiftKey && active === last) {
        event.preventDefault()
        first.focus()
      }
    }
    document.addEventListener('keydown', onKeyDown)

    return () => {
      clearTimeout(focusTimer)
      document.removeEventListener('keydown', onKeyDown)
      restoreTabIndex?.()
    }
  }, [containerRef, enabled, onEscape, autoFocus])
}
