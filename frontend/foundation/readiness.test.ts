import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  initializeIPC,
  isDeskhostContext,
  isDeskhostEnvironment,
  isIPCConfirmed,
  resetReadinessForTesting,
  shellModuleLoaders,
  waitForDeskhostIPCCallable,
} from './readiness'

const GLOBALS = ['__DESKHOST__', '__DESKHOST_IPC__', '__DESKHOST_INTERNALS__', '__DESKHOST_METADATA__', '__PGMNT_IPC_STATUS__'] as const

function clearGlobals() {
  for (const name of GLOBALS) delete (window as unknown as Record<string, unknown>)[name]
}

const realCore = shellModuleLoaders.core

// Load the shell modules once up front: a first load does real I/O, which fake time cannot wait for.
beforeAll(async () => {
  await Promise.all(Object.values(shellModuleLoaders).map((load) => load()))
})

beforeEach(() => {
  // setImmediate stays real so that `settle` can let real I/O finish between steps.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  clearGlobals()
  resetReadinessForTesting()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  shellModuleLoaders.core = realCore
  clearGlobals()
})

/** Settles a promise under fake timers and reports how long it took and how it ended. */
async function settle<T>(promise: Promise<T>, stepMs = 10, limitMs = 120000) {
  const start = Date.now()
  let outcome: { ok: true; value: T } | { ok: false; error: Error } | undefined
  promise.then(
    (value) => (outcome = { ok: true, value }),
    (error) => (outcome = { ok: false, error }),
  )
  while (!outcome && Date.now() - start < limitMs) {
    await vi.advanceTimersByTimeAsync(stepMs)
    await new Promise((resolve) => setImmediate(resolve))
  }
  return { ...outcome!, elapsed: Date.now() - start }
}

describe('waitForDeskhostIPCCallable', () => {
  it('resolves after the stability delay alone when the entry point is there from the start', async () => {
    window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
    const result = await settle(waitForDeskhostIPCCallable())
    expect(result.ok).toBe(true)
    expect(result.elapsed).toBe(100)
  })

  it('waits for an internals invoke that turns up 2 s later', async () => {
    window.__DESKHOST_INTERNALS__ = {}
    setTimeout(() => (window.__DESKHOST_INTERNALS__!.invoke = () => Promise.resolve()), 2000)
    const result = await settle(waitForDeskhostIPCCallable(5000, 300))
    expect(result.ok).toBe(true)
    expect(result.elapsed).toBeGreaterThanOrEqual(2300)
    expect(result.elapsed).toBeLessThanOrEqual(2360)
  })

  it.each`
    name                          | setup                                                                    | message
    ${'markers but no entry'}     | ${() => { window.__DESKHOST__ = {}; window.__DESKHOST_INTERNALS__ = {} }} | ${'Deskhost IPC not ready and callable within 1000ms timeout. __DESKHOST_IPC__ type: undefined, __DESKHOST_INTERNALS__.invoke type: undefined'}
    ${'legacy global not callable'} | ${() => { window.__DESKHOST_IPC__ = {} }}                               | ${'Deskhost IPC not ready and callable within 1000ms timeout. __DESKHOST_IPC__ type: object, __DESKHOST_INTERNALS__.invoke type: undefined'}
    ${'outside the shell'}        | ${() => {}}                                                              | ${'Not in Deskhost environment'}
  `('rejects: $name', async ({ setup, message }) => {
    setup()
    const result = await settle(waitForDeskhostIPCCallable(1000, 100))
    expect(result.ok).toBe(false)
    if (!result.ok) expect(result.error.message).toBe(message)
  })

  it('rejects when the entry point goes away during the stability delay', async () => {
    window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
    setTimeout(() => delete window.__DESKHOST_INTERNALS__!.invoke, 50)
    const result = await settle(waitForDeskhostIPCCallable(1000, 100))
    expect(result.ok).toBe(false)
    if (!result.ok) expect(result.error.message).toBe('Deskhost IPC became unavailable during stability delay')
  })
})

describe('detection', () => {
  it('uses the internals invoke when the legacy global is not a function', async () => {
    const invoke = vi.fn(() => Promise.resolve('pong'))
    window.__DESKHOST_IPC__ = 'not a function'
    window.__DESKHOST_INTERNALS__ = { invoke }
    const core = await import('./shell/invoke')
    await expect(core.invoke('ping', { a: 1 })).resolves.toBe('pong')
    expect(invoke).toHaveBeenCalledWith('ping', { a: 1 }, undefined)
  })

  it('is outside the shell with no globals and a plain user agent', () => {
    expect(isDeskhostEnvironment()).toBe(false)
    expect(isDeskhostContext()).toBe(false)
  })
})

describe('initializeIPC', () => {
  it('confirms the channel on the first attempt and records it', async () => {
    window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
    expect(isDeskhostContext(true)).toBe(false)
    expect(isDeskhostContext()).toBe(true)
    const result = await settle(initializeIPC())
    expect(result.ok).toBe(true)
    expect(isIPCConfirmed()).toBe(true)
    expect(isDeskhostContext(true)).toBe(true)
    const status = window.__PGMNT_IPC_STATUS__!
    expect(status.ready).toBe(true)
    expect(status.attempts).toEqual([{ attempt: 1, timestamp: expect.any(Number), result: 'success' }])
    expect('lastError' in status).toBe(false)
    expect(console.log).toHaveBeenCalledWith('[App Init] IPC test passed - core module loaded successfully')
  })

  it('leaves no status record outside the shell', async () => {
    await settle(initializeIPC())
    expect(window.__PGMNT_IPC_STATUS__).toBeUndefined()
    expect(isIPCConfirmed()).toBe(false)
  })

  it('gives up after five failed waits, some 55 s, and keeps running', async () => {
    window.__DESKHOST__ = {}
    const result = await settle(initializeIPC(), 50, 80000)
    expect(result.ok).toBe(true)
    // 100 ms, five 10 s waits rounded up to the 50 ms poll, and 4.2 s of pauses.
    expect(result.elapsed).toBeGreaterThanOrEqual(54300)
    expect(result.elapsed).toBeLessThanOrEqual(54600)
    const status = window.__PGMNT_IPC_STATUS__!
    expect(status.ready).toBe(false)
    expect(status.attempts.map((a) => [a.attempt, a.result])).toEqual([
      [1, 'error'], [2, 'error'], [3, 'error'], [4, 'error'], [5, 'error'],
    ])
    expect(status.lastError).toMatch(/^Deskhost IPC not ready and callable within 10000ms timeout\./)
    expect(console.warn).toHaveBeenCalledWith('[App Init] All IPC initialization attempts failed, continuing without IPC')
  })

  it('retries when the core module has no invoke, without a status entry for that attempt', async () => {
    window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
    let calls = 0
    shellModuleLoaders.core = (async () => (++calls === 1 ? {} : realCore())) as typeof realCore
    await settle(initializeIPC())
    expect(console.error).toHaveBeenCalledWith('[App Init] IPC test FAILED - invoke is not a function')
    expect(window.__PGMNT_IPC_STATUS__!.attempts).toEqual([{ attempt: 2, timestamp: expect.any(Number), result: 'success' }])
  })

  it('runs once: a second call while the first runs returns at once', async () => {
    window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
    const first = initializeIPC()
    const second = await settle(initializeIPC())
    expect(second.elapsed).toBe(10)
    await settle(first)
    expect(window.__PGMNT_IPC_STATUS__!.attempts).toHaveLength(1)
  })
})
