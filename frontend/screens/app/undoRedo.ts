// The undo history and the working design kept in step with it. Every change of the working
// design becomes one snapshot; a drag or resize becomes one snapshot when the gesture ends.

import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type Dispatch, type SetStateAction } from 'react'
import { ensureError } from '../../foundation/errors'
import { logError } from '../../foundation/logger'
import type {
  StoredImageElement,
  StoredQRElement,
  StoredTextElement,
  UITemplate,
  Watermark,
} from '../../foundation/model'
import {
  cloneState,
  deepEqual,
  historyReducer,
  initialHistoryState,
  withSnapshotDefaults,
  type AppStateSnapshot,
  type HistoryState,
} from './history'

export interface UndoRedo {
  currentState: AppStateSnapshot
  canUndo: boolean
  canRedo: boolean
  undo: () => void
  redo: () => void
  saveState: (snapshot: AppStateSnapshot) => void
  /** Restarts the history with the entry shown now as its only entry. */
  clearHistory: () => void
}

export function useUndoRedo(initial: AppStateSnapshot): UndoRedo {
  const initialRef = useRef(initial)
  const [state, dispatch] = useReducer(historyReducer, initial, initialHistoryState)
  const stateRef = useRef<HistoryState>(state)
  stateRef.current = state
  const skipNextRef = useRef(false)

  useEffect(() => {
    skipNextRef.current = false
  }, [state.currentIndex])

  const { history, currentIndex } = state
  let currentState = history[currentIndex]
  if (currentState === undefined) {
    logError({
      message: 'useUndoRedo: History index out of bounds',
      error: new Error(
        `[useUndoRedo] History index out of bounds: currentIndex=${currentIndex}, history.length=${history.length}`,
      ),
    })
    currentState = initialRef.current
  }

  const canUndo = currentIndex > 0
  const canRedo = currentIndex < history.length - 1

  const saveState = useCallback((snapshot: AppStateSnapshot) => {
    if (skipNextRef.current) {
      skipNextRef.current = false
      return
    }
    dispatch({ type: 'SAVE_STATE', payload: snapshot })
  }, [])

  const undo = useCallback(() => {
    if (stateRef.current.currentIndex <= 0) return
    skipNextRef.current = true
    dispatch({ type: 'UNDO' })
  }, [])

  const redo = useCallback(() => {
    const { currentIndex: index, history: list } = stateRef.current
    if (index >= list.length - 1) return
    skipNextRef.current = true
    dispatch({ type: 'REDO' })
  }, [])

  // The entry shown before a load or new template stays, so one undo returns to it.
  const clearHistory = useCallback(() => {
    const { history: list, currentIndex: index } = stateRef.current
    dispatch({ type: 'CLEAR_HISTORY', payload: list[index] ?? initialRef.current })
  }, [])

  return useMemo(
    () => ({ currentState, canUndo, canRedo, undo, redo, saveState, clearHistory }),
    [currentState, canUndo, canRedo, undo, redo, saveState, clearHistory],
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
  /** The working design as of the latest render. */
  snapshotRef: { readonly current: AppStateSnapshot }
}

const SYNC_CONTEXT = { source: 'useAppStateSync', function: 'state-sync-effect' }

function logSyncFailure(message: string, failure: unknown): void {
  logError({ message, error: ensureError(failure), context: SYNC_CONTEXT })
}

export function useAppStateSync(undoRedo: UndoRedo): AppStateSync {
  const [start] = useState(() => withSnapshotDefaults(cloneState(undoRedo.currentState)))
  const [template, setTemplate] = useState<UITemplate>(start.template)
  const [qrCodeElements, setQrCodeElements] = useState<StoredQRElement[]>(start.qrCodeElements)
  const [textElements, setTextElements] = useState<StoredTextElement[]>(start.textElements)
  const [imageElements, setImageElements] = useState<StoredImageElement[]>(start.imageElements)
  const [watermark, setWatermark] = useState<Watermark | null>(start.watermark)
  // Raised with every overwrite from the history, so the render that shows it always happens.
  const [syncTick, setSyncTick] = useState(0)

  const snapshot = useMemo<AppStateSnapshot>(
    () => ({ template, qrCodeElements, textElements, imageElements, watermark }),
    [template, qrCodeElements, textElements, imageElements, watermark],
  )
  const snapshotRef = useRef(snapshot)
  snapshotRef.current = snapshot

  const undoRedoRef = useRef(undoRedo)
  undoRedoRef.current = undoRedo

  const syncingRef = useRef(false)
  const firstSyncRef = useRef(true)
  const firstRecordRef = useRef(true)
  const justRecordedRef = useRef(false)
  const draggingRef = useRef(false)
  const resizingRef = useRef(false)
  const lastTextRef = useRef<string | null>(null)
  const lastObjectRef = useRef<unknown>(null)
  // The history entry last looked at, so an unchanged entry costs nothing per render.
  const lastEntryRef = useRef<AppStateSnapshot | null>(null)
  const gestureTimersRef = useRef(new Set<ReturnType<typeof setTimeout>>())
  const lastSeenSnapshotRef = useRef<AppStateSnapshot | null>(null)

  // Recording: working design to history. Declared before the synchronising effect, so that
  // in one commit the synchroniser sees the just-recorded flag.
  useEffect(() => {
    // The same working design seen twice (effects re-run without a change) is recorded once.
    if (snapshot === lastSeenSnapshotRef.current) return
    lastSeenSnapshotRef.current = snapshot
    if (firstRecordRef.current) {
      firstRecordRef.current = false
      if (deepEqual(snapshot, withSnapshotDefaults(undoRedoRef.current.currentState))) return
    }
    if (syncingRef.current || draggingRef.current || resizingRef.current) return
    justRecordedRef.current = true
    undoRedoRef.current.saveState(snapshot)
  }, [snapshot])

  useEffect(() => {
    if (syncingRef.current) syncingRef.current = false
  }, [syncTick])

  // Synchronising: history to working design, after every render.
  const entryRaw = undoRedo.currentState
  useEffect(() => {
    try {
      if (firstSyncRef.current) {
        firstSyncRef.current = false
        const entry = withSnapshotDefaults(entryRaw)
        lastEntryRef.current = entryRaw
        lastObjectRef.current = entry
        try {
          lastTextRef.current = JSON.stringify(entry)
        } catch {
          lastTextRef.current = null
        }
        return
      }
      if (justRecordedRef.current) {
        justRecordedRef.current = false
        lastEntryRef.current = null
        const latest = snapshotRef.current
        lastObjectRef.current = latest
        try {
          lastTextRef.current = JSON.stringify(latest)
        } catch {
          lastTextRef.current = null
        }
        return
      }
      if (entryRaw === undefined || entryRaw === null) {
        logError({
          message: 'State synchronization failed: undoRedo.currentState is undefined',
          context: SYNC_CONTEXT,
        })
        return
      }
      if (entryRaw === lastEntryRef.current) return

      let entry: AppStateSnapshot
      try {
        entry = withSnapshotDefaults(entryRaw)
      } catch (failure) {
        logSyncFailure('State synchronization failed: error extracting current state from undoRedo', failure)
        return
      }

      let text: string | null = null
      try {
        text = JSON.stringify(entry)
      } catch {
        text = null
      }
      if (text !== null) {
        if (text === lastTextRef.current) {
          lastEntryRef.current = entryRaw
          return
        }
      } else {
        try {
          if (deepEqual(entry, lastObjectRef.current)) {
            lastEntryRef.current = entryRaw
            return
          }
        } catch (failure) {
          logSyncFailure(
            'State synchronization failed: error during deep equality comparison (serialization fallback)',
            failure,
          )
          return
        }
        lastObjectRef.current = entry
        lastTextRef.current = null
      }

      let same: boolean
      try {
        same = deepEqual(entry, snapshotRef.current)
      } catch (failure) {
        logSyncFailure('State synchronization failed: error during deep equality comparison', failure)
        return
      }
      lastEntryRef.current = entryRaw
      if (same) {
        lastTextRef.current = text
        lastObjectRef.current = entry
        return
      }

      try {
        syncingRef.current = true
        // Copies, so the working design never shares objects with a stored entry.
        const copy = cloneState(entry)
        setTemplate(copy.template)
        setQrCodeElements(copy.qrCodeElements)
        setTextElements(copy.textElements)
        setImageElements(copy.imageElements)
        setWatermark(copy.watermark)
        setSyncTick((tick) => tick + 1)
        lastTextRef.current = text
        lastObjectRef.current = entry
      } catch (failure) {
        syncingRef.current = false
        logSyncFailure('State synchronization failed: error updating local state', failure)
      }
    } catch (failure) {
      logSyncFailure('State synchronization failed: unexpected error', failure)
    }
  })

  const recordAfterGesture = useCallback(() => {
    const timer = setTimeout(() => {
      gestureTimersRef.current.delete(timer)
      if (syncingRef.current) return
      // A click that started and ended a gesture without moving anything adds no step.
      if (deepEqual(snapshotRef.current, withSnapshotDefaults(undoRedoRef.current.currentState))) return
      justRecordedRef.current = true
      undoRedoRef.current.saveState(snapshotRef.current)
    }, 0)
    gestureTimersRef.current.add(timer)
  }, [])

  useEffect(() => {
    const timers = gestureTimersRef.current
    return () => {
      for (const timer of timers) clearTimeout(timer)
      timers.clear()
    }
  }, [])

  const setDragging = useCallback(
    (flag: boolean) => {
      const was = draggingRef.current
      draggingRef.current = flag
      if (!flag && was) recordAfterGesture()
    },
    [recordAfterGesture],
  )

  const setResizing = useCallback(
    (flag: boolean) => {
      const was = resizingRef.current
      resizingRef.current = flag
      if (!flag && was) recordAfterGesture()
    },
    [recordAfterGesture],
  )

  return {
    template,
    setTemplate,
    qrCodeElements,
    setQrCodeElements,
    textElements,
    setTextElements,
    imageElements,
    setImageElements,
    watermark,
    setWatermark,
    setDragging,
    setResizing,
    snapshotRef,
  }
}
