import { describe, expect, it } from 'vitest'
import {
  cloneState,
  deepEqual,
  emptySnapshot,
  historyReducer,
  initialHistoryState,
  manualClone,
  MAX_HISTORY_SIZE,
  type AppStateSnapshot,
  type HistoryState,
} from './history'

const withSpacing = (lineSpacing: number): AppStateSnapshot => ({
  ...emptySnapshot(),
  template: { ...emptySnapshot().template, lineSpacing },
})

describe('historyReducer', () => {
  it('keeps at most 50 entries, so 49 undos reach the oldest kept entry and a 50th does nothing', () => {
    let state: HistoryState = initialHistoryState(withSpacing(0))
    for (let i = 1; i <= 60; i++) state = historyReducer(state, { type: 'SAVE_STATE', payload: withSpacing(i) })
    expect(state.history).toHaveLength(MAX_HISTORY_SIZE)
    expect(state.currentIndex).toBe(49)
    for (let i = 0; i < 49; i++) state = historyReducer(state, { type: 'UNDO' })
    expect(state.currentIndex).toBe(0)
    expect(state.history[0]?.template.lineSpacing).toBe(11)
    expect(historyReducer(state, { type: 'UNDO' })).toBe(state)
  })

  it('drops the redo tail on a new save and stores the given snapshot itself, frozen against in-place edits', () => {
    let state = initialHistoryState(withSpacing(1))
    state = historyReducer(state, { type: 'SAVE_STATE', payload: withSpacing(2) })
    state = historyReducer(state, { type: 'SAVE_STATE', payload: withSpacing(3) })
    state = historyReducer(state, { type: 'UNDO' })
    const payload = withSpacing(4)
    state = historyReducer(state, { type: 'SAVE_STATE', payload })
    expect(state.history.map((s) => s.template.lineSpacing)).toEqual([1, 2, 4])
    expect(historyReducer(state, { type: 'REDO' })).toBe(state)
    expect(state.history[2]).toBe(payload)
    expect(() => {
      payload.template.lineSpacing = 99
    }).toThrow(TypeError)
    expect(state.history[2]?.template.lineSpacing).toBe(4)
  })

  it('restarts with one entry on CLEAR_HISTORY', () => {
    let state = initialHistoryState(withSpacing(1))
    state = historyReducer(state, { type: 'SAVE_STATE', payload: withSpacing(2) })
    state = historyReducer(state, { type: 'CLEAR_HISTORY', payload: withSpacing(7) })
    expect(state).toEqual({ history: [withSpacing(7)], currentIndex: 0 })
  })
})

describe('cloneState without the platform clone', () => {
  it('copies maps, sets, dates, patterns, buffers and views, keeping shared and cyclic references', () => {
    const shared = { n: 1 }
    const bytes = new Uint8Array([1, 2, 3, 4, 5, 6])
    const source: Record<string, unknown> = {
      map: new Map<unknown, unknown>([[{ k: 1 }, shared]]),
      set: new Set([shared]),
      when: new Date(5000),
      pattern: /a+b/gi,
      view: new Uint16Array(bytes.buffer, 2, 2),
      data: new DataView(bytes.buffer, 1, 3),
      buffer: bytes.buffer,
      twice: [shared, shared],
      skipped: () => 1,
    }
    source.self = source
    const copy = manualClone(source, new Map())
    expect(copy).not.toBe(source)
    expect(copy.self).toBe(copy)
    const twice = copy.twice as object[]
    expect(twice[0]).toBe(twice[1])
    expect(twice[0]).not.toBe(shared)
    expect([...(copy.set as Set<unknown>)][0]).toBe(twice[0])
    expect((copy.when as Date).getTime()).toBe(5000)
    expect((copy.pattern as RegExp).flags).toBe('gi')
    const view = copy.view as Uint16Array
    expect(view).toBeInstanceOf(Uint16Array)
    expect(view.length).toBe(2)
    expect(view.buffer.byteLength).toBe(4)
    expect(new Uint8Array(view.buffer)).toEqual(new Uint8Array([3, 4, 5, 6]))
    expect(new Uint8Array((copy.data as DataView).buffer)).toEqual(new Uint8Array([2, 3, 4]))
    expect('skipped' in copy).toBe(false)
    expect(deepEqual(copy.map, source.map)).toBe(true)
    bytes[2] = 200
    expect(new Uint8Array(view.buffer)[0]).toBe(3)
  })

  it('falls back to the manual copy when the platform clone refuses a value', () => {
    const withFunction = { keep: [1, 2], drop: () => 0 }
    expect(cloneState(withFunction)).toEqual({ keep: [1, 2] })
  })
})

describe('deepEqual', () => {
  const cyclic = (tag: string) => {
    const o: Record<string, unknown> = { tag }
    o.self = o
    return o
  }
  it.each([
    ['two NaN', NaN, NaN, true],
    ['self-referencing objects with equal fields', cyclic('a'), cyclic('a'), true],
    ['self-referencing objects with different fields', cyclic('a'), cyclic('b'), false],
    ['a byte array and a text', new Uint8Array([97]), 'a', false],
    ['byte arrays of other types with the same bytes', new Uint8Array([1, 0]), new Uint16Array([1]), true],
    ['an array and an object with the same keys', [1], { 0: 1 }, false],
    ['maps with equal object keys', new Map([[{ a: 1 }, 2]]), new Map([[{ a: 1 }, 2]]), true],
    ['sets of different members', new Set([1, 2]), new Set([1, 3]), false],
    ['dates of the same time', new Date(1), new Date(1), true],
    ['patterns with other flags', /a/g, /a/i, false],
    ['objects with a missing key', { a: 1, b: undefined }, { a: 1, c: undefined }, false],
    ['null and undefined', null, undefined, false],
  ])('%s', (_name, a, b, expected) => {
    expect(deepEqual(a, b)).toBe(expected)
  })
})

describe('deepEqual on large arrays', () => {
  // Counts element reads, to show a pair of large arrays is walked once only.
  const counted = (values: number[]) => {
    const reads = { count: 0 }
    const proxy = new Proxy(values, {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) reads.count++
        return Reflect.get(target, key, receiver)
      },
    })
    return { proxy, reads }
  }

  it('compares the bytes of a pair once and remembers the answer per pair', () => {
    const bytes = Array.from({ length: 5000 }, (_, i) => i % 256)
    const a = counted([...bytes])
    const b = [...bytes]
    const c = [...bytes.slice(0, -1), 7]
    expect(deepEqual({ image_data: a.proxy }, { image_data: b })).toBe(true)
    const firstReads = a.reads.count
    expect(firstReads).toBeGreaterThan(0)
    expect(deepEqual({ image_data: b }, { image_data: a.proxy })).toBe(true)
    expect(a.reads.count).toBe(firstReads)
    expect(deepEqual(a.proxy, c)).toBe(false)
    expect(deepEqual(b, c)).toBe(false)
  })
})

