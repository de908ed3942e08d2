// The working design and its undo history, held in one store. The working design is the only
// copy of the design: an edit replaces the changed field and, outside a gesture, appends the new
// design to the history as it is, sharing every unchanged element with the entries before it.
// Undo and redo make a stored entry the working design again. Nothing observes the design in
// order to write it back, so an edit costs one store update and one render.

import { useCallback, useEffect, useMemo, useState, useSyncExternalStore, type Dispatch, type SetStateAction } from 'react'
import { boundaryFaults } from '../../foundation/bootstrap/ErrorBoundary'
import { handOverDesignBytes } from '../../foundation/bridge/handOver'
import { logError } from '../../foundation/logger'
import type {
  StoredImageElement,
  StoredQRElement,
  StoredTextElement,
  UITemplate,
  Watermark,
} from '../../foundation/model'
import {
  deepEqual,
  historyReducer,
  initialHistoryState,
  withSnapshotDefaults,
  type AppStateSnapshot,
  type HistoryState,
} from './history'

type DesignField = keyof AppStateSnapshot

/** Keys typed with pauses shorter than this are one undo step. */
export const TYPING_STEP_MS = 1000

/**
 * The element whose text alone an edit changed ("textElements:3"), or null for any other edit:
 * a run of such edits to the same element is typing, one step and one render per frame.
 */
export function typingTarget(field: DesignField, before: unknown, after: unknown): string | null {
  if (field !== 'textElements' && field !== 'qrCodeElements') return null
  if (!Array.isArray(before) || !Array.isArray(after) || before.length !== after.length) return null
  let target: string | null = null
  for (let i = 0; i < after.length; i++) {
    const a = before[i] as Record<string, unknown> | undefined
    const b = after[i] as Record<string, unknown> | undefined
    if (a === b) continue
    if (target !== null || !a || !b || a.id !== b.id) return null
    const member = field === 'textElements' ? 'text' : 'options'
    for (const key of new Set([...Object.keys(a), ...Object.keys(b)])) {
      if (key !== member && !Object.is(a[key], b[key])) return null
    }
    if (field === 'qrCodeElements') {
      const oa = a.options as Record<string, unknown>
      const ob = b.options as Record<string, unknown>
      if (!oa || !ob) return null
      for (const key of new Set([...Object.keys(oa), ...Object.keys(ob)])) {
        if (key !== 'data' && !deepEqual(oa[key], ob[key])) return null
      }
    }
    target = `${field}:${String(b.id)}:${i}`
  }
  return target
}

export interface DesignStoreState extends HistoryState {
  /** The working design; the same object as the current entry whenever nothing is pending. */
  design: AppStateSnapshot
}

/** Counts of what the store did, read by the real-window tests to prove a quiet page. */
export interface DesignStoreStats {
  edits: number
  records: number
}

/** The design store; plain code, so its rules can be tested without rendering. */
export class DesignStore {
  private state: DesignStoreState
  private readonly listeners = new Set<() => void>()
  private readonly initial: AppStateSnapshot
  private dragging = false
  private resizing = false
  // A gesture that has ended but whose step is not yet recorded (the 0 ms wait).
  private gestureEnding = false
  private gestureTimer: ReturnType<typeof setTimeout> | null = null
  readonly stats: DesignStoreStats = { edits: 0, records: 0 }
  // The typing run the newest step belongs to, and when it was last extended.
  private typing: { target: string; at: number; index: number } | null = null
  private notifyFrame: number | null = null

  constructor(initial: AppStateSnapshot) {
    this.initial = withSnapshotDefaults(initial)
    const history = initialHistoryState(this.initial)
    this.state = { ...history, design: history.history[0] ?? this.initial }
  }

  readonly getState = (): DesignStoreState => this.state

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener)
    return () => {
      this.listeners.delete(listener)
    }
  }

  /** The entry shown; the initial design, logged, should the index ever leave the list. */
  currentEntry(state: HistoryState = this.state): AppStateSnapshot {
    const entry = state.history[state.currentIndex]
    if (entry !== undefined) return entry
    logError({
      message: 'useUndoRedo: History index out of bounds',
      error: new Error(
        `[useUndoRedo] History index out of bounds: currentIndex=${state.currentIndex}, history.length=${state.history.length}`,
      ),
    })
    return this.initial
  }

  private get inGesture(): boolean {
    return this.dragging || this.resizing || this.gestureEnding
  }

  /** `perFrame`: listeners hear of it once in the next frame, with whatever came after it. */
  private commit(next: DesignStoreState, perFrame = false): void {
    if (next === this.state) return
    this.state = next
    if (perFrame && typeof requestAnimationFrame === 'function') {
      this.notifyFrame ??= requestAnimationFrame(() => this.notify())
      return
    }
    this.notify()
  }

  private notify(): void {
    if (this.notifyFrame !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(this.notifyFrame)
    this.notifyFrame = null
    for (const listener of [...this.listeners]) listener()
  }

  private recorded(state: DesignStoreState, design: AppStateSnapshot, typing: string | null = null): DesignStoreState {
    const now = Date.now()
    const run = this.typing
    this.typing = null
    if (
      typing !== null &&
      run !== null &&
      run.target === typing &&
      run.index === state.currentIndex &&
      state.currentIndex > 0 &&
      state.currentIndex === state.history.length - 1 &&
      now - run.at < TYPING_STEP_MS
    ) {
      // The same typing run: its step is replaced, not followed by another.
      const history = [...state.history.slice(0, state.currentIndex), design]
      this.typing = { target: typing, at: now, index: state.currentIndex }
      return { history, currentIndex: state.currentIndex, design }
    }
    this.stats.records++
    const history = historyReducer(state, { type: 'SAVE_STATE', payload: design })
    if (typing !== null) this.typing = { target: typing, at: now, index: history.currentIndex }
    // The entry is the working design itself, so the two never need comparing later.
    return { ...history, design: history.history[history.currentIndex] ?? design }
  }

  /** Replaces one field of the working design; a changed value outside a gesture is one step. */
  setField<K extends DesignField>(field: K, update: SetStateAction<AppStateSnapshot[K]>): void {
    const current = this.state.design
    const value =
      typeof update === 'function'
        ? (update as (previous: AppStateSnapshot[K]) => AppStateSnapshot[K])(current[field])
        : update
    // A field written again with an equal value (a field left by Tab, a key held past a limit)
    // leaves the design as it was: no render and no step.
    if (Object.is(value, current[field]) || deepEqual(value, current[field])) return
    this.stats.edits++
    const design = { ...current, [field]: value }
    if (this.inGesture) {
      this.commit({ ...this.state, design })
      return
    }
    const typing = typingTarget(field, current[field], value)
    this.commit(this.recorded(this.state, design, typing), typing !== null)
  }

  /** Records a snapshot as a new step and shows it. */
  saveState(snapshot: AppStateSnapshot): void {
    this.typing = null
    this.commit(this.recorded(this.state, withSnapshotDefaults(snapshot)))
  }

  undo(): void {
    this.move({ type: 'UNDO' })
  }

  redo(): void {
    this.move({ type: 'REDO' })
  }

  private move(action: { type: 'UNDO' } | { type: 'REDO' }): void {
    this.typing = null
    const history = historyReducer(this.state, action)
    if (history === this.state) return
    this.commit({ ...history, design: withSnapshotDefaults(this.currentEntry(history)) })
  }

  /** The history becomes the working design alone. */
  clearHistory(): void {
    const history = historyReducer(this.state, { type: 'CLEAR_HISTORY', payload: this.state.design })
    this.commit({ ...history, design: history.history[0] ?? this.state.design })
  }

  /**
   * Shows a whole new design (load, preset, new template) and starts the history over around it:
   * the entry shown before stays as the one step back, unless the design did not change at all.
   */
  replaceDesign(next: AppStateSnapshot): void {
    const design = withSnapshotDefaults(next)
    const before = this.currentEntry()
    this.cancelGesture()
    if (deepEqual(design, before)) {
      this.commit({ history: [before], currentIndex: 0, design: before })
      return
    }
    this.stats.edits++
    this.stats.records++
    this.commit({ history: [before, design], currentIndex: 1, design })
  }

  setDragging(flag: boolean): void {
    const was = this.dragging
    // A gesture that starts before the last one's step was taken (a busy page delays the
    // 0 ms wait) must not fold that step into its own.
    if (flag && !was && this.gestureEnding) this.settleGesture()
    this.dragging = flag
    if (!flag && was) this.endGesture()
  }

  setResizing(flag: boolean): void {
    const was = this.resizing
    if (flag && !was && this.gestureEnding) this.settleGesture()
    this.resizing = flag
    if (!flag && was) this.endGesture()
  }

  // The step is taken 0 ms later, so a last move delivered right after the end still belongs
  // to the gesture. A click that moved nothing adds no step.
  private endGesture(): void {
    this.gestureEnding = true
    if (this.gestureTimer !== null) clearTimeout(this.gestureTimer)
    this.gestureTimer = setTimeout(() => this.settleGesture(), 0)
  }

  private settleGesture(): void {
    if (this.gestureTimer !== null) clearTimeout(this.gestureTimer)
    this.gestureTimer = null
    this.gestureEnding = false
    if (this.inGesture) return
    const { design } = this.state
    if (deepEqual(design, this.currentEntry())) return
    this.commit(this.recorded(this.state, design))
  }

  private cancelGesture(): void {
    if (this.gestureTimer !== null) clearTimeout(this.gestureTimer)
    this.gestureTimer = null
    this.gestureEnding = false
  }

  dispose(): void {
    this.cancelGesture()
    if (this.notifyFrame !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(this.notifyFrame)
    this.notifyFrame = null
    this.listeners.clear()
  }
}

export interface UndoRedo {
  currentState: AppStateSnapshot
  canUndo: boolean
  canRedo: boolean
  undo: () => void
  redo: () => void
  saveState: (snapshot: AppStateSnapshot) => void
  /** Restarts the history with the working design as its only entry. */
  clearHistory: () => void
  /** The store behind this history, shared with `useAppStateSync`. */
  store: DesignStore
}

declare global {
  interface Window {
    /** The design store's counters, for the real-window tests. */
    __PGMNT_DESIGN_STATS__?: DesignStoreStats
  }
}

function useStoreState(store: DesignStore): DesignStoreState {
  return useSyncExternalStore(store.subscribe, store.getState, store.getState)
}

// The newest store, and the fault count when it was made. A fault caught after that took the tree
// down: the tree that "Try Again" builds takes the same store, so the design and its history stay.
let newestStore: { store: DesignStore; faults: number } | null = null

export function useUndoRedo(initial: AppStateSnapshot): UndoRedo {
  const [store] = useState(() => {
    if (newestStore !== null && boundaryFaults.count > newestStore.faults) {
      newestStore.faults = boundaryFaults.count
      return newestStore.store
    }
    const created = new DesignStore(initial)
    newestStore = { store: created, faults: boundaryFaults.count }
    if (typeof window !== 'undefined') window.__PGMNT_DESIGN_STATS__ = created.stats
    return created
  })
  const state = useStoreState(store)
  const currentState = store.currentEntry(state)
  const canUndo = state.currentIndex > 0
  const canRedo = state.currentIndex < state.history.length - 1

  const undo = useCallback(() => store.undo(), [store])
  const redo = useCallback(() => store.redo(), [store])
  const saveState = useCallback((snapshot: AppStateSnapshot) => store.saveState(snapshot), [store])
  const clearHistory = useCallback(() => store.clearHistory(), [store])

  return useMemo(
    () => ({ currentState, canUndo, canRedo, undo, redo, saveState, clearHistory, store }),
    [currentState, canUndo, canRedo, undo, redo, saveState, clearHistory, store],
  )
}

export interface AppStateSync {
  template: UITemplate
  setTemplate: Dispatch<SetStateAction<UITemplate>>
  qrCodeElements: StoredQRElement[]
  setQrCodeElements: Dispatch<SetStateAction<StoredQRElement[]>>
  textElements: StoredTextElement[]
  setTextElements: Dispatch<SetStateAction<StoredTextElement[]>>
  imageElements: StoredImageElement[]
  setImageElements: Dispatch<SetStateAction<StoredImageElement[]>>
  watermark: Watermark | null
  setWatermark: Dispatch<SetStateAction<Watermark | null>>
  setDragging: (flag: boolean) => void
  setResizing: (flag: boolean) => void
  /** Shows a whole new design and starts the history over around it. */
  replaceDesign: (next: AppStateSnapshot) => void
  /** The working design as it stands now, also between renders. */
  snapshotRef: { readonly current: AppStateSnapshot }
}

export function useAppStateSync(undoRedo: UndoRedo): AppStateSync {
  const { store } = undoRedo
  const { design } = useStoreState(store)

  const setters = useMemo(() => {
    const setterFor =
      <K extends DesignField>(field: K) =>
      (update: SetStateAction<AppStateSnapshot[K]>) =>
        store.setField(field, update)
    return {
      setTemplate: setterFor('template'),
      setQrCodeElements: setterFor('qrCodeElements'),
      setTextElements: setterFor('textElements'),
      setImageElements: setterFor('imageElements'),
      setWatermark: setterFor('watermark'),
      setDragging: (flag: boolean) => store.setDragging(flag),
      setResizing: (flag: boolean) => store.setResizing(flag),
      replaceDesign: (next: AppStateSnapshot) => store.replaceDesign(next),
      snapshotRef: {
        get current() {
          return store.getState().design
        },
      },
    }
  }, [store])

  // Photos and logos reach the shell while the user works on, not when the page is exported.
  useEffect(() => {
    try {
      void handOverDesignBytes(design.imageElements, design.qrCodeElements)
    } catch (error) {
      // Only a head start for exports: its failure must not take the window down.
      logError({ message: 'Hand-over of the design bytes failed', error: error instanceof Error ? error : new Error(String(error)) })
    }
  }, [design.imageElements, design.qrCodeElements])

  return {
    template: design.template,
    qrCodeElements: design.qrCodeElements,
    textElements: design.textElements,
    imageElements: design.imageElements,
    watermark: design.watermark,
    ...setters,
  }
}
