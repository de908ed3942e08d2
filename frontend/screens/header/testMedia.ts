// A controllable stand-in for window.matchMedia (jsdom has none).

type Listener = (event: { matches: boolean }) => void

export interface FakeMedia {
  set: (query: string, matches: boolean) => void
  restore: () => void
}

export function installFakeMedia(initial: Record<string, boolean> = {}): FakeMedia {
  const state = new Map<string, boolean>(Object.entries(initial))
  const listeners = new Map<string, Set<Listener>>()
  const original = window.matchMedia
  window.matchMedia = ((query: string) => {
    const list = {
      media: query,
      get matches() {
        return state.get(query) ?? false
      },
      onchange: null,
      addEventListener: (_: string, listener: Listener) => {
        if (!listeners.has(query)) listeners.set(query, new Set())
        listeners.get(query)!.add(listener)
      },
      removeEventListener: (_: string, listener: Listener) => listeners.get(query)?.delete(listener),
      addListener: (listener: Listener) => list.addEventListener('change', listener),
      removeListener: (listener: Listener) => list.removeEventListener('change', listener),
      dispatchEvent: () => true,
    }
    return list as unknown as MediaQueryList
  }) as typeof window.matchMedia
  return {
    set(query, matches) {
      state.set(query, matches)
      for (const listener of [...(listeners.get(query) ?? [])]) listener({ matches })
    },
    restore() {
      window.matchMedia = original
    },
  }
}
