// The working design and its undo history, held in one store. The working design is the only
// copy of the design: an edit replaces the changed field and, outside a gesture, appends the new
// design to the history as it is, sharing every unchanged element with the entries before it.
// Undo and redo make a stored entry the working design again. Nothing observes the design in
// order to write it back, so an edit costs one store update and one render.

import { useCallback, useEffect, useMemo, useState, useSyncExternalStore, type Dispatch, type SetStateAction } from 'react'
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

  private commit(next: DesignStoreState): void {
    if (next === this.state) return
    this.state = next
    for (const listener of [...this.listeners]) listener()
  }

  private recorded(state: DesignStoreState, design: AppStateSnapshot): DesignStoreState {
    this.stats.records++
    const history = historyReducer(state, { type: 'SAVE_STATE', payload: design })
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
    if (Object.is(value, current[field])) return
    this.stats.edits++
    const design = { ...current, [field]: value }
    this.commit(this.inGesture ? { ...this.state, design } : this.recorded(this.state, design))
  }

  /** Records a snapshot as a new step and shows it. */
  saveState(snapshot: AppStateSnapshot): void {
    this.commit(this.recorded(this.state, withSnapshotDefaults(snapshot)))
  }

  undo(): void {
    this.move({ type: 'UNDO' })
  }

  redo(): void {
    this.move({ type: 'REDO' })
  }

  private move(action: { type: 'UNDO' } | { type: 'REDO' }): void {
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

export function useUndoRedo(initial: AppStateSnapshot): UndoRedo {
  const [store] = useState(() => {
    const created = new DesignStore(initial)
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
  useEffect(() => void handOverDesignBytes(design.imageElements, design.qrCodeElements), [design.imageElements, design.qrCodeElements])

  return {
    template: design.template,
    qrCodeElements: design.qrCodeElements,
    textElements: design.textElements,
    imageElements: design.imageElements,
    watermark: design.watermark,
    ...setters,
  }
}
