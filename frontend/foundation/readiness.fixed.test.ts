// The shell defines its entry point as a fixed property of a frozen object, which no script can
// remove or replace; the stability delay then has nothing to watch. (A file of its own: a fixed
// property of the window cannot be taken away again for the other tests.)
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { waitForDeskhostIPCCallable } from './readiness'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

it('waits the stability delay while the entry point could still go away, and not once it is fixed', async () => {
  const w = window as unknown as Record<string, unknown>
  w.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
  let settled = false
  void waitForDeskhostIPCCallable(5000, 100).then(() => (settled = true))
  await vi.advanceTimersByTimeAsync(99)
  expect(settled).toBe(false)
  await vi.advanceTimersByTimeAsync(1)
  expect(settled).toBe(true)

  // A frozen object under a writable property could still be swapped out: the delay stays.
  w.__DESKHOST_INTERNALS__ = Object.freeze({ invoke: () => Promise.resolve() })
  settled = false
  void waitForDeskhostIPCCallable(5000, 100).then(() => (settled = true))
  await vi.advanceTimersByTimeAsync(50)
  expect(settled).toBe(false)
  await vi.advanceTimersByTimeAsync(50)

  delete w.__DESKHOST_INTERNALS__
  Object.defineProperty(window, '__DESKHOST_INTERNALS__', {
    value: Object.freeze({ invoke: () => Promise.resolve() }),
    writable: false,
    configurable: false,
  })
  settled = false
  void waitForDeskhostIPCCallable(5000, 100).then(() => (settled = true))
  await vi.advanceTimersByTimeAsync(0)
  expect(settled).toBe(true)
})
