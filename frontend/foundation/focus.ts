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

/** The main screen's resting place for focus when nothing near the lost element can take it. */
export const FOCUS_HOME_SELECTOR = '[data-focus-home]'

// Where each element sat when it last took focus (its ancestors, nearest first). Once it has been
// removed its own parent links may be cut, and this is the only way back to its neighbourhood.
const focusAncestors = new WeakMap<Element, Element[]>()
let lastFocused: Element | null = null

function recordFocus(event: FocusEvent): void {
  const target = event.target
  if (!(target instanceof Element)) return
  lastFocused = target
  const chain: Element[] = []
  for (let node = target.parentElement; node && node !== document.body; node = node.parentElement) chain.push(node)
  focusAncestors.set(target, chain)
}

if (typeof document !== 'undefined') document.addEventListener('focusin', recordFocus, true)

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

/** Visible and on screen: skip links parked outside the window do not count. */
function isOnScreen(element: Element): boolean {
  if (!isElementVisibleAndRenderable(element)) return false
  const box = element.getBoundingClientRect()
  if (box.width === 0 && box.height === 0) return false
  return box.bottom > 0 && box.right > 0 && box.top < window.innerHeight && box.left < window.innerWidth
}

function focusIfTaken(element: HTMLElement | SVGElement): boolean {
  element.focus()
  return document.activeElement === element
}

function firstOnScreen(root: ParentNode): HTMLElement | undefined {
  return Array.from(root.querySelectorAll<HTMLElement>(FALLBACK_SELECTOR)).find(isOnScreen)
}

/**
 * Focuses a sensible place near `gone` (an element that left the page or can no longer take
 * focus): the first control on screen in the nearest surviving part of the page around it, else
 * the focus home of the main screen, else the first control on screen. True when focus landed.
 */
export function focusNear(gone: Element | null | undefined): boolean {
  const home = document.querySelector<HTMLElement>(FOCUS_HOME_SELECTOR)
  for (const ancestor of (gone && focusAncestors.get(gone)) ?? []) {
    if (!ancestor.isConnected) continue
    // Past this the whole screen is "near": the home is the better answer.
    if (home && ancestor.contains(home)) break
    const candidate = firstOnScreen(ancestor)
    if (candidate && candidate !== gone && focusIfTaken(candidate)) return true
  }
  if (home && isElementVisibleAndRenderable(home) && focusIfTaken(home)) return true
  const candidate = firstOnScreen(document)
  return candidate !== undefined && focusIfTaken(candidate)
}

/** Focuses `previous` if it can still take focus, else a place near it; true when focus landed. */
export function restoreFocusWithFallback(previous?: Element | null): boolean {
  // Focus that rested on the page itself is no place to go back to.
  const resting = previous === document.body || previous === document.documentElement
  if (!resting && (previous instanceof HTMLElement || previous instanceof SVGElement)) {
    if (previous.isConnected) {
      try {
        if (focusIfTaken(previous)) return true
      } catch (error) {
        console.debug('[Focus Management] Previous element exists but is not focusable:', error)
      }
    } else {
      console.debug('[Focus Management] Previous element no longer exists in DOM')
    }
  }
  try {
    return focusNear(previous)
  } catch (error) {
    console.debug('[Focus Management] Could not find any focusable element:', error)
  }
  return false
}

/**
 * While `enabled`, focus that drops to the page body because the focused element was removed,
 * disabled or hidden is put back near where it was (see `focusNear`), so keyboard users keep
 * their place instead of starting again at the top of the page.
 */
export function useFocusFallback(enabled = true): void {
  useEffect(() => {
    if (!enabled || typeof MutationObserver !== 'function') return
    const check = () => {
      const active = document.activeElement
      if (active && active !== document.body) return
      const gone = lastFocused
      if (!gone) return
      const stillThere =
        gone.isConnected && !(gone as HTMLButtonElement).disabled && isElementVisibleAndRenderable(gone)
      if (stillThere) return
      lastFocused = null
      focusNear(gone)
    }
    const observer = new MutationObserver(check)
    observer.observe(document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['disabled', 'hidden', 'aria-hidden'],
    })
    return () => observer.disconnect()
  }, [enabled])
}

export interface FocusTrapOptions {
  enabled?: boolean
  onEscape?: () => void
  excludeFromTrap?: readonly Element[]
  autoFocus?: boolean
}

const NO_EXCLUSIONS: readonly Element[] = []

/** The Tab key; WebKitGTK names it "Unidentified" while Shift is held (its key is then Left Tab). */
export function isTabKey(event: KeyboardEvent): boolean {
  return event.key === 'Tab' || event.code === 'Tab' || event.keyCode === 9
}

// Armed traps, oldest first; only the newest one (the dialog on top) moves focus on Tab.
const armedTraps: object[] = []

export function useFocusTrap(containerRef: RefObject<HTMLElement | null>, options: FocusTrapOptions = {}): void {
  const { enabled = true, onEscape, excludeFromTrap = NO_EXCLUSIONS, autoFocus = true } = options
  // Read through a ref: a new list must not re-arm the trap (and move focus).
  const excludedRef = useRef(excludeFromTrap)
  excludedRef.current = excludeFromTrap

  useEffect(() => {
    const container = containerRef.current
    if (!enabled || !container) return

    const trap = {}
    armedTraps.push(trap)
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
      if (!isTabKey(event) || armedTraps[armedTraps.length - 1] !== trap) return
      const active = document.activeElement
      if (active && excludedRef.current.includes(active)) return
      const focusables = getFocusableElements(container)
      if (focusables.length === 0) return
      const first = focusables[0]!
      const last = focusables[focusables.length - 1]!
      // From outside (the page body, a control behind the dialog) or from the dialog itself the
      // browser would step out of the dialog: enter it at its near end instead.
      const outside = !active || active === container || !container.contains(active)
      if (event.shiftKey && (active === first || outside)) {
        event.preventDefault()
        last.focus()
      } else if (!event.shiftKey && (active === last || outside)) {
        event.preventDefault()
        first.focus()
      }
    }
    document.addEventListener('keydown', onKeyDown)

    return () => {
      clearTimeout(focusTimer)
      armedTraps.splice(armedTraps.indexOf(trap), 1)
      document.removeEventListener('keydown', onKeyDown)
      restoreTabIndex?.()
    }
  }, [containerRef, enabled, onEscape, autoFocus])
}
