// Tells whether the page runs inside our desktop shell, waits for its invoke entry point and
// confirms the channel once at start-up.

import type { IPCStatus, ShellInvoke } from './globals'
import type { StatusReporter } from './status'

const POLL_INTERVAL_MS = 50
const UNAVAILABLE_TEXT =
  'Deskhost API is not available. This feature requires running the application in a Deskhost environment.'

let confirmed = false

export function setIPCConfirmed(value: boolean): void {
  confirmed = value
}

export function isIPCConfirmed(): boolean {
  return confirmed
}

function currentWindow(): Window | undefined {
  return typeof window === 'undefined' ? undefined : window
}

/** The entry point as it is right now: the legacy global wins over the internals member. */
export function findShellInvoke(): ShellInvoke | undefined {
  const w = currentWindow()
  if (!w) return undefined
  try {
    if (typeof w.__DESKHOST_IPC__ === 'function') return w.__DESKHOST_IPC__ as ShellInvoke
    const internals = w.__DESKHOST_INTERNALS__
    if (internals && typeof internals.invoke === 'function') return internals.invoke as ShellInvoke
  } catch {
    // A throwing getter counts as no entry point.
  }
  return undefined
}

export function isDeskhostEnvironment(): boolean {
  const w = currentWindow()
  if (!w) return false
  try {
    if (
      w.__DESKHOST__ !== undefined ||
      w.__DESKHOST_IPC__ !== undefined ||
      w.__DESKHOST_INTERNALS__ !== undefined ||
      w.__DESKHOST_METADATA__ !== undefined
    ) {
      return true
    }
    const agent = typeof navigator === 'undefined' ? '' : String(navigator.userAgent ?? '')
    return agent.toLowerCase().includes('deskhost')
  } catch {
    return false
  }
}

export function isDeskhostIPCReady(): boolean {
  return findShellInvoke() !== undefined
}

export function verifyIPCReady(): boolean {
  return isDeskhostIPCReady()
}

export function verifyIPCCallable(): boolean {
  return typeof findShellInvoke() === 'function'
}

export function isDeskhostContext(requireConfirmation = false): boolean {
  if (!isDeskhostEnvironment() || !isDeskhostIPCReady()) return false
  return requireConfirmation ? confirmed : true
}

export function getDeskhostUnavailableError(): string {
  return UNAVAILABLE_TEXT
}

function kindOf(value: unknown): string {
  return value === null ? 'object' : typeof value
}

function timeoutMessage(timeoutMs: number): string {
  const w = currentWindow()
  let legacy = 'undefined'
  let internals = 'undefined'
  try {
    legacy = kindOf(w?.__DESKHOST_IPC__)
    internals = kindOf(w?.__DESKHOST_INTERNALS__?.invoke)
  } catch {
    // Keep "undefined" for globals that cannot be read.
  }
  return (
    `Deskhost IPC not ready and callable within ${timeoutMs}ms timeout. ` +
    `__DESKHOST_IPC__ type: ${legacy}, __DESKHOST_INTERNALS__.invoke type: ${internals}`
  )
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

/**
 * True when the entry point cannot go away: the shell's internals are a fixed property holding a
 * frozen object whose `invoke` is a function. The stability delay then has nothing to watch.
 */
function entryPointIsFixed(): boolean {
  const w = currentWindow()
  if (!w) return false
  try {
    const slot = Object.getOwnPropertyDescriptor(w, '__DESKHOST_INTERNALS__')
    if (!slot || slot.configurable || slot.writable !== false) return false
    const internals: unknown = slot.value
    if (typeof internals !== 'object' || internals === null || !Object.isFrozen(internals)) return false
    const entry = Object.getOwnPropertyDescriptor(internals, 'invoke')
    return entry !== undefined && typeof entry.value === 'function'
  } catch {
    return false
  }
}

async function settleAfterStability(stabilityMs: number): Promise<void> {
  if (entryPointIsFixed()) return
  await delay(stabilityMs)
  if (!verifyIPCCallable()) throw new Error('Deskhost IPC became unavailable during stability delay')
}

/**
 * Resolves once an invoke entry point is callable and still callable after `stabilityMs`;
 * rejects outside the shell at once and otherwise after `timeoutMs` of polling every 50 ms.
 */
export function waitForDeskhostIPCCallable(timeoutMs = 5000, stabilityMs = 100): Promise<void> {
  if (verifyIPCCallable()) return settleAfterStability(stabilityMs)
  if (!currentWindow()) return Promise.reject(new Error('Window is not available'))
  if (!isDeskhostEnvironment()) return Promise.reject(new Error('Not in Deskhost environment'))

  const startedAt = Date.now()
  return new Promise<void>((resolve, reject) => {
    const timer = setInterval(() => {
      if (verifyIPCCallable()) {
        clearInterval(timer)
        settleAfterStability(stabilityMs).then(resolve, reject)
      } else if (Date.now() - startedAt >= timeoutMs) {
        clearInterval(timer)
        reject(new Error(timeoutMessage(timeoutMs)))
      }
    }, POLL_INTERVAL_MS)
  })
}

// Loaders of the shell's script interface; tests replace them to simulate broken modules.
export const shellModuleLoaders = {
  core: () => import('./shell/invoke'),
  dialog: () => import('./shell/dialog'),
  fs: () => import('./shell/fs'),
  shellOpen: () => import('./shell/shellOpen'),
  os: () => import('./shell/os'),
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

/** Loads the core module and checks its invoke; answers false instead of throwing. */
export async function testIPCImport(): Promise<boolean> {
  try {
    const core = await shellModuleLoaders.core()
    if (typeof core.invoke !== 'function') {
      console.error('[App Init] IPC test FAILED - invoke is not a function')
      return false
    }
    console.log('[App Init] IPC test passed - core module loaded successfully')
    return true
  } catch (error) {
    console.error('[App Init] IPC test FAILED - could not import core module:', messageOf(error))
    return false
  }
}

type InitState = 'idle' | 'running' | 'finished'
let initState: InitState = 'idle'

function statusRecord(): IPCStatus | undefined {
  return currentWindow()?.__PGMNT_IPC_STATUS__
}

const MAX_ATTEMPTS = 5

/** Confirms the invoke channel once per page; records every attempt and never rejects. */
export async function initializeIPC(reporter?: StatusReporter): Promise<void> {
  if (initState !== 'idle') return
  initState = 'running'
  try {
    if (!isDeskhostEnvironment()) return
    const w = currentWindow()
    if (!w) return
    const now = Date.now()
    w.__PGMNT_IPC_STATUS__ = { startedAt: now, lastUpdate: now, ready: false, attempts: [] }
    reporter?.status('Confirming the desktop channel')
    await delay(100)

    for (let attempt = 1; attempt <= MAX_ATTEMPTS; attempt++) {
      if (attempt > 1) await delay(300 * attempt)
      try {
        await waitForDeskhostIPCCallable(10000, 300)
      } catch (error) {
        const message = messageOf(error)
        const record = statusRecord()
        if (record) {
          record.attempts.push({ attempt, timestamp: Date.now(), result: 'error', message })
          record.lastError = message
          record.ready = false
          record.lastUpdate = Date.now()
        }
        reporter?.log(`IPC attempt ${attempt} failed`, message)
        if (attempt === MAX_ATTEMPTS) {
          console.warn('[App Init] All IPC initialization attempts failed, continuing without IPC')
        }
        continue
      }
      if (!(await testIPCImport())) continue

      setIPCConfirmed(true)
      try {
        await Promise.all([
          shellModuleLoaders.core(),
          shellModuleLoaders.dialog(),
          shellModuleLoaders.fs(),
          shellModuleLoaders.shellOpen(),
          shellModuleLoaders.os(),
        ])
      } catch (error) {
        console.warn('[App Init] Failed to pre-load some Deskhost modules:', error)
      }
      const record = statusRecord()
      if (record) {
        record.attempts.push({ attempt, timestamp: Date.now(), result: 'success' })
        record.ready = true
        delete record.lastError
        record.lastUpdate = Date.now()
      }
      reporter?.markComplete('Desktop channel ready')
      return
    }
  } finally {
    initState = 'finished'
  }
}

/** Test hook: forget the flag and the one-time start-up run. */
export function resetReadinessForTesting(): void {
  confirmed = false
  initState = 'idle'
}
