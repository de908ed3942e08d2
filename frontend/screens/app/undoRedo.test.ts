import { afterEach, describe, expect, it, vi } from 'vitest'
import type { StoredImageElement, StoredTextElement } from '../../foundation/model'
import { emptySnapshot, MAX_HISTORY_SIZE, type AppStateSnapshot } from './history'
import { DesignStore } from './undoRedo'

const text = (id: string, x = 0): StoredTextElement => ({
  type: 'text',
  id,
  text: id,
  font: 'Helvetica',
  font_size: 24,
  color: [0, 0, 0],
  position: { x, y: 0 },
})
const image = (id: string): StoredImageElement => ({
  type: 'image',
  id,
  image_data: Array.from({ length: 4096 }, (_, i) => i % 256),
  width: 20,
  height: 20,
  position: { x: 0, y: 0 },
})
const withElements = (): AppStateSnapshot => ({
  ...emptySnapshot(),
  textElements: [text('a'), text('b')],
  imageElements: [image('i')],
})
const moveText = (store: DesignStore, index: number, x: number) =>
  store.setField('textElements', (list) => list.map((e, i) => (i === index ? { ...e, position: { x, y: 0 } } : e)))
const spacings = (store: DesignStore) => store.getState().history.map((s) => s.template.lineSpacing)
const setSpacing = (store: DesignStore, lineSpacing: number) =>
  store.setField('template', (t) => ({ ...t, lineSpacing }))

afterEach(() => {
  vi.useRealTimers()
})

describe('DesignStore', () => {
  it('records each changed edit as one entry that shares every unchanged part and is the working design', () => {
    const store = new DesignStore(withElements())
    const [first] = store.getState().history
    moveText(store, 1, 9)
    const { history, design } = store.getState()
    expect(history).toHaveLength(2)
    expect(design).toBe(history[1])
    expect(design.imageElements).toBe(first?.imageElements)
    expect(design.template).toBe(first?.template)
    expect(design.textElements[0]).toBe(first?.textElements[0])
    expect(design.textElements[1]).not.toBe(first?.textElements[1])
    // Writing back the same value is no edit.
    const listener = vi.fn()
    store.subscribe(listener)
    store.setField('imageElements', design.imageElements)
    store.setField('watermark', null)
    expect(listener).not.toHaveBeenCalled()
    expect(store.getState().history).toHaveLength(2)
  })

  it('undoes and redoes by showing stored entries, recording nothing, and drops the redo tail on an edit', () => {
    const store = new DesignStore(emptySnapshot())
    for (const spacing of [11, 12, 13]) setSpacing(store, spacing)
    const recordsBefore = store.stats.records
    store.undo()
    store.undo()
    expect(store.getState().design.template.lineSpacing).toBe(11)
    store.redo()
    expect(store.getState().design).toBe(store.getState().history[2])
    expect(store.stats.records).toBe(recordsBefore)
    setSpacing(store, 20)
    expect(spacings(store)).toEqual([10, 11, 12, 20])
    const before = store.getState()
    store.redo()
    expect(store.getState()).toBe(before)
  })

  it('keeps 50 entries, so after 60 edits 49 undos reach the oldest and a 50th does nothing', () => {
    const store = new DesignStore(emptySnapshot())
    for (let i = 1; i <= 60; i++) setSpacing(store, i)
    expect(store.getState().history).toHaveLength(MAX_HISTORY_SIZE)
    for (let i = 0; i < 49; i++) store.undo()
    expect(store.getState().design.template.lineSpacing).toBe(11)
    const oldest = store.getState()
    store.undo()
    expect(store.getState()).toBe(oldest)
  })

  it('makes one entry of a drag, including a last move delivered right after its end', () => {
    vi.useFakeTimers()
    const store = new DesignStore(withElements())
    store.setDragging(true)
    for (let x = 1; x <= 5; x++) moveText(store, 0, x)
    expect(store.getState().history).toHaveLength(1)
    store.setDragging(false)
    moveText(store, 0, 6)
    expect(store.getState().history).toHaveLength(1)
    vi.runAllTimers()
    const { history, design } = store.getState()
    expect(history).toHaveLength(2)
    expect(design.textElements[0]?.position.x).toBe(6)
    store.undo()
    expect(store.getState().design.textElements[0]?.position.x).toBe(0)
  })

  it('keeps two gestures two steps when the second starts before the first one\'s step was taken', () => {
    vi.useFakeTimers()
    const store = new DesignStore(withElements())
    store.setDragging(true)
    moveText(store, 0, 5)
    store.setDragging(false)
    // A busy page: the next press arrives before the 0 ms wait has run.
    store.setDragging(true)
    moveText(store, 0, 9)
    store.setDragging(false)
    vi.runAllTimers()
    expect(store.getState().history.map((s) => s.textElements[0]?.position.x)).toEqual([0, 5, 9])
  })

  it('adds no entry for a click (a gesture that moved nothing), even when it wrote an equal position', () => {
    vi.useFakeTimers()
    const store = new DesignStore(withElements())
    store.setResizing(true)
    moveText(store, 0, 0)
    store.setResizing(false)
    vi.runAllTimers()
    expect(store.getState().history).toHaveLength(1)
  })

  it('starts the history over around a replaced design, keeping the entry shown before as one step back', () => {
    vi.useFakeTimers()
    const store = new DesignStore(emptySnapshot())
    setSpacing(store, 12)
    store.setDragging(true)
    moveText(store, 0, 3)
    const loaded = withElements()
    store.replaceDesign(loaded)
    vi.runAllTimers()
    expect(spacings(store)).toEqual([12, 10])
    expect(store.getState().design).toBe(loaded)
    store.undo()
    expect(store.getState().design.template.lineSpacing).toBe(12)
    expect(store.getState().currentIndex).toBe(0)

    // The same design again (a new template on an empty design) leaves no step to undo.
    const empty = new DesignStore(emptySnapshot())
    empty.replaceDesign(emptySnapshot())
    expect(empty.getState().history).toHaveLength(1)
  })

  it('records no step for a value equal to the one held (a field left by Tab, a key held past a limit)', () => {
    const store = new DesignStore(withElements())
    const listener = vi.fn()
    store.subscribe(listener)
    for (let i = 0; i < 18; i++) moveText(store, 0, 0)
    setSpacing(store, 10)
    store.setField('textElements', (list) => list.map((e) => ({ ...e, color: [...e.color] as typeof e.color })))
    expect(listener).not.toHaveBeenCalled()
    expect(store.getState().history).toHaveLength(1)
  })

  it('makes one step of a typing run, a new one after a pause or another edit, and tells listeners once a frame', () => {
    vi.useFakeTimers()
    const store = new DesignStore(withElements())
    const listener = vi.fn()
    store.subscribe(listener)
    const type = (index: number, text: string) =>
      store.setField('textElements', (list) => list.map((e, i) => (i === index ? { ...e, text } : e)))
    for (const text of ['a', 'ab', 'abc']) type(0, text)
    expect(store.getState().history).toHaveLength(2)
    expect(store.getState().design.textElements[0]?.text).toBe('abc')
    expect(listener).not.toHaveBeenCalled()
    vi.advanceTimersToNextFrame()
    expect(listener).toHaveBeenCalledTimes(1)

    type(1, 'x') // another element
    vi.advanceTimersByTime(2000)
    type(1, 'xy') // after a pause
    moveText(store, 1, 5) // not typing
    type(1, 'xyz')
    expect(store.getState().history.map((s) => s.textElements.map((e) => e.text).join('|'))).toEqual([
      'a|b', 'abc|b', 'abc|x', 'abc|xy', 'abc|xy', 'abc|xyz',
    ])
    store.undo()
    store.undo()
    store.undo()
    store.undo()
    expect(store.getState().design.textElements.map((e) => e.text)).toEqual(['abc', 'b'])
  })
})
