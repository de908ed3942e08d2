import { useSyncExternalStore } from 'react'

/**
 * One preference shared by every hook that reads it, so the application's own copy and the
 * header's toggle never drift apart. Seeded from storage on first use.
 */
export interface PreferenceStore<T> {
  get: () => T
  set: (value: T) => void
  subscribe: (listener: () => void) => () => void
  /** Forgets the value so the next read comes from storage again. */
  reset: () => void
}

export function createPreferenceStore<T>(readStored: () => T): PreferenceStore<T> {
  let value: { current: T } | null = null
  const listeners = new Set<() => void>()
  return {
    get() {
      value ??= { current: readStored() }
      return value.current
    },
    set(next) {
      if (value && Object.is(value.current, next)) return
      value = { current: next }
      for (const listener of [...listeners]) listener()
    },
    subscribe(listener) {
      listeners.add(listener)
      return () => listeners.delete(listener)
    },
    reset() {
      value = null
    },
  }
}

export function usePreference<T>(store: PreferenceStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.get, store.get)
}
