// Whole-design snapshots for undo and redo: deep copy, deep equality and the history reducer.
// Entries are stored as given and share every unchanged part with their neighbours. No code
// changes a design object in place but for one case: a photo of an opened design whose bytes are
// still on their way is filled in where it is when they arrive (foundation/presets/held.ts). The
// list is the same photo before and after, so sharing never alters an entry; until it has
// arrived it equals only itself.

import { initialTemplate } from '../../foundation/model'
import { isArriving } from '../../foundation/presets/held'
import type {
  StoredImageElement,
  StoredQRElement,
  StoredTextElement,
  UITemplate,
  Watermark,
} from '../../foundation/model'

/** One undo step. */
export interface AppStateSnapshot {
  template: UITemplate
  qrCodeElements: StoredQRElement[]
  textElements: StoredTextElement[]
  imageElements: StoredImageElement[]
  watermark: Watermark | null
}

/** The most entries the history holds, the current one included. */
export const MAX_HISTORY_SIZE = 50

export interface HistoryState {
  history: AppStateSnapshot[]
  currentIndex: number
}

export type HistoryAction =
  | { type: 'SAVE_STATE'; payload: AppStateSnapshot }
  | { type: 'UNDO' }
  | { type: 'REDO' }
  | { type: 'CLEAR_HISTORY'; payload: AppStateSnapshot }

export function emptySnapshot(): AppStateSnapshot {
  return {
    template: cloneState(initialTemplate),
    qrCodeElements: [],
    textElements: [],
    imageElements: [],
    watermark: null,
  }
}

/** A snapshot with its missing fields read as the empty design's. */
export function withSnapshotDefaults(value: Partial<AppStateSnapshot> | null | undefined): AppStateSnapshot {
  const source = value ?? {}
  if (
    source.template !== undefined &&
    source.qrCodeElements !== undefined &&
    source.textElements !== undefined &&
    source.imageElements !== undefined &&
    source.watermark !== undefined
  ) {
    return source as AppStateSnapshot
  }
  return {
    template: source.template ?? cloneState(initialTemplate),
    qrCodeElements: source.qrCodeElements ?? [],
    textElements: source.textElements ?? [],
    imageElements: source.imageElements ?? [],
    watermark: source.watermark ?? null,
  }
}

const structuredCloneAvailable = (): boolean => typeof globalThis.structuredClone === 'function'

/** A deep copy; the platform's structured clone when it works, else a copy that keeps shared and cyclic references. */
export function cloneState<T>(value: T): T {
  if (structuredCloneAvailable()) {
    try {
      return globalThis.structuredClone(value)
    } catch {
      // Functions and other uncloneable members: fall through to the manual copy.
    }
  }
  return manualClone(value, new Map())
}

type TypedArray =
  | Int8Array
  | Uint8Array
  | Uint8ClampedArray
  | Int16Array
  | Uint16Array
  | Int32Array
  | Uint32Array
  | Float32Array
  | Float64Array
  | BigInt64Array
  | BigUint64Array

type TypedArrayConstructor = new (buffer: ArrayBuffer, byteOffset?: number, length?: number) => TypedArray

/** Exported for the tests, which check the copy without the platform's structured clone. */
export function manualClone<T>(value: T, seen: Map<unknown, unknown>): T {
  if (value === null || typeof value !== 'object') return value
  const known = seen.get(value)
  if (known !== undefined) return known as T

  if (value instanceof Date) {
    const copy = new Date(value.getTime())
    seen.set(value, copy)
    return copy as T
  }
  if (value instanceof RegExp) {
    const copy = new RegExp(value.source, value.flags)
    seen.set(value, copy)
    return copy as T
  }
  if (value instanceof Map) {
    const copy = new Map()
    seen.set(value, copy)
    for (const [k, v] of value) copy.set(manualClone(k, seen), manualClone(v, seen))
    return copy as T
  }
  if (value instanceof Set) {
    const copy = new Set()
    seen.set(value, copy)
    for (const member of value) copy.add(manualClone(member, seen))
    return copy as T
  }
  if (value instanceof ArrayBuffer) {
    const copy = value.slice(0)
    seen.set(value, copy)
    return copy as T
  }
  if (ArrayBuffer.isView(value)) {
    // Only the viewed bytes are copied, not the whole underlying buffer.
    const bytes = new Uint8Array(value.buffer, value.byteOffset, value.byteLength).slice()
    let copy: ArrayBufferView
    if (value instanceof DataView) {
      copy = new DataView(bytes.buffer)
    } else {
      const Ctor = value.constructor as TypedArrayConstructor
      copy = new Ctor(bytes.buffer, 0, (value as unknown as TypedArray).length)
    }
    seen.set(value, copy)
    return copy as T
  }
  if (Array.isArray(value)) {
    const copy: unknown[] = []
    seen.set(value, copy)
    for (const item of value) copy.push(manualClone(item, seen))
    return copy as T
  }
  const copy: Record<string, unknown> = {}
  seen.set(value, copy)
  for (const key of Object.keys(value)) {
    const member = (value as Record<string, unknown>)[key]
    if (typeof member === 'function') continue
    copy[key] = manualClone(member, seen)
  }
  return copy as T
}

function kindOf(value: object): string {
  if (value instanceof Date) return 'date'
  if (value instanceof RegExp) return 'regexp'
  if (value instanceof Map) return 'map'
  if (value instanceof Set) return 'set'
  if (value instanceof ArrayBuffer) return 'buffer'
  if (ArrayBuffer.isView(value)) return 'view'
  if (Array.isArray(value)) return 'array'
  return 'object'
}

function bytesOf(value: ArrayBuffer | ArrayBufferView): Uint8Array {
  return value instanceof ArrayBuffer
    ? new Uint8Array(value)
    : new Uint8Array(value.buffer, value.byteOffset, value.byteLength)
}

// Results for pairs of large arrays and byte views, so image bytes are compared once only. The
// design's byte arrays are never changed in place, which keeps a remembered answer true.
const LARGE_LENGTH = 1024
const largePairs = new WeakMap<object, WeakMap<object, boolean>>()

function rememberedPair(a: object, b: object): boolean | undefined {
  return largePairs.get(a)?.get(b) ?? largePairs.get(b)?.get(a)
}

function rememberPair(a: object, b: object, equal: boolean): void {
  let partners = largePairs.get(a)
  if (!partners) {
    partners = new WeakMap()
    largePairs.set(a, partners)
  }
  partners.set(b, equal)
}

function lengthOf(kind: string, value: object): number {
  if (kind === 'array') return (value as unknown[]).length
  if (kind === 'buffer' || kind === 'view') return (value as ArrayBuffer | ArrayBufferView).byteLength
  return 0
}

/** Structural equality; pairs already under comparison count as equal, so cycles end. */
export function deepEqual(a: unknown, b: unknown): boolean {
  return equalWith(a, b, new Map())
}

function equalWith(a: unknown, b: unknown, active: Map<object, Set<object>>): boolean {
  if (a === b) return true
  if (typeof a === 'number' && typeof b === 'number') return Number.isNaN(a) && Number.isNaN(b)
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false
  const kind = kindOf(a)
  if (kind !== kindOf(b)) return false
  // A photo still arriving is only itself: its contents are not known yet.
  if (kind === 'view' && (isArriving(a) || isArriving(b))) return false

  let partners = active.get(a)
  if (partners?.has(b)) return true
  if (!partners) {
    partners = new Set()
    active.set(a, partners)
  }
  partners.add(b)
  try {
    if (lengthOf(kind, a) < LARGE_LENGTH) return compareSameKind(kind, a, b, active)
    const known = rememberedPair(a, b)
    if (known !== undefined) return known
    const equal = compareSameKind(kind, a, b, active)
    rememberPair(a, b, equal)
    return equal
  } finally {
    partners.delete(b)
  }
}

function compareSameKind(kind: string, a: object, b: object, active: Map<object, Set<object>>): boolean {
  switch (kind) {
    case 'date':
      return (a as Date).getTime() === (b as Date).getTime() ||
        (Number.isNaN((a as Date).getTime()) && Number.isNaN((b as Date).getTime()))
    case 'regexp':
      return (a as RegExp).source === (b as RegExp).source && (a as RegExp).flags === (b as RegExp).flags
    case 'map': {
      const ma = a as Map<unknown, unknown>
      const mb = b as Map<unknown, unknown>
      if (ma.size !== mb.size) return false
      for (const [ka, va] of ma) {
        let found = false
        for (const [kb, vb] of mb) {
          if (equalWith(ka, kb, active) && equalWith(va, vb, active)) {
            found = true
            break
          }
        }
        if (!found) return false
      }
      return true
    }
    case 'set': {
      const sa = a as Set<unknown>
      const sb = b as Set<unknown>
      if (sa.size !== sb.size) return false
      for (const x of sa) {
        let found = false
        for (const y of sb) {
          if (equalWith(x, y, active)) {
            found = true
            break
          }
        }
        if (!found) return false
      }
      return true
    }
    case 'buffer':
    case 'view': {
      const ba = bytesOf(a as ArrayBuffer | ArrayBufferView)
      const bb = bytesOf(b as ArrayBuffer | ArrayBufferView)
      if (ba.length !== bb.length) return false
      for (let i = 0; i < ba.length; i++) if (ba[i] !== bb[i]) return false
      return true
    }
    case 'array': {
      const xa = a as unknown[]
      const xb = b as unknown[]
      if (xa.length !== xb.length) return false
      for (let i = 0; i < xa.length; i++) if (!equalWith(xa[i], xb[i], active)) return false
      return true
    }
    default: {
      const ra = a as Record<string, unknown>
      const rb = b as Record<string, unknown>
      const keysA = Object.keys(ra)
      const keysB = Object.keys(rb)
      if (keysA.length !== keysB.length) return false
      for (const key of keysA) {
        if (!Object.prototype.hasOwnProperty.call(rb, key)) return false
        if (!equalWith(ra[key], rb[key], active)) return false
      }
      return true
    }
  }
}

// In development and test builds entries are frozen, so an in-place edit of a stored design fails
// loudly instead of silently altering the history. Large arrays (image bytes) stay unfrozen:
// freezing them would slow every later read.
const FREEZE_ENTRIES = import.meta.env?.DEV === true || import.meta.env?.MODE === 'test'

function freezeDeep<T>(value: T): T {
  if (value === null || typeof value !== 'object' || Object.isFrozen(value)) return value
  if (ArrayBuffer.isView(value) || value instanceof ArrayBuffer) return value
  if (Array.isArray(value) && value.length >= LARGE_LENGTH) return value
  Object.freeze(value)
  for (const member of Object.values(value as object)) freezeDeep(member)
  return value
}

/** An entry as stored: the given snapshot itself, frozen in development builds. */
function entry(snapshot: AppStateSnapshot): AppStateSnapshot {
  return FREEZE_ENTRIES ? freezeDeep(snapshot) : snapshot
}

export function initialHistoryState(initial: AppStateSnapshot): HistoryState {
  return { history: [entry(initial)], currentIndex: 0 }
}

export function historyReducer(state: HistoryState, action: HistoryAction): HistoryState {
  switch (action.type) {
    case 'SAVE_STATE': {
      const kept = state.history.slice(0, state.currentIndex + 1)
      kept.push(entry(action.payload))
      const history = kept.length > MAX_HISTORY_SIZE ? kept.slice(kept.length - MAX_HISTORY_SIZE) : kept
      return { history, currentIndex: history.length - 1 }
    }
    case 'UNDO':
      return state.currentIndex > 0 ? { ...state, currentIndex: state.currentIndex - 1 } : state
    case 'REDO':
      return state.currentIndex < state.history.length - 1
        ? { ...state, currentIndex: state.currentIndex + 1 }
        : state
    case 'CLEAR_HISTORY':
      return { history: [entry(action.payload)], currentIndex: 0 }
    default:
      return state
  }
}
