// Lazy, cached access to the shell's script interface. A failed load leaves its slot empty
// so that the next call tries again.

import {
  getDeskhostUnavailableError,
  isDeskhostContext,
  isIPCConfirmed,
  shellModuleLoaders,
  verifyIPCCallable,
  verifyIPCReady,
  waitForDeskhostIPCCallable,
} from '../readiness'
import type { OpenDialogOptions, SaveDialogOptions } from '../shell/dialog'
import type { TextWithPictures } from '../shell/fs'
import { failureText } from './errors'

/** `rawBytes`: a value of bytes arrives as a Uint8Array instead of a list of numbers. */
export interface InvokeOptions {
  rawBytes?: boolean
}
export type InvokeFn = (cmd: string, args?: Record<string, unknown>, options?: InvokeOptions) => Promise<unknown>
type SaveFn = (options: SaveDialogOptions) => Promise<string | null>
type OpenFn = (options: OpenDialogOptions) => Promise<string | string[] | null>
type WriteTextFn = (path: string, text: string | TextWithPictures) => Promise<void>
type ReadTextFn = (path: string) => Promise<string>
type WriteBinaryFn = (path: string, bytes: Uint8Array | ArrayLike<number>) => Promise<void>

const cache: {
  invoke?: InvokeFn
  save?: SaveFn
  open?: OpenFn
  writeTextFile?: WriteTextFn
  readTextFile?: ReadTextFn
  writeBinaryFile?: WriteBinaryFn
} = {}

/** Empties every slot; for tests that need a fresh page. */
export function resetLoaderCachesForTesting(): void {
  for (const key of Object.keys(cache) as Array<keyof typeof cache>) delete cache[key]
}

export const delay = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms))

/** Polls the start-up confirmation flag every 100 ms. */
export async function waitForConfirmation(timeoutMs: number): Promise<boolean> {
  const started = Date.now()
  while (!isIPCConfirmed()) {
    if (Date.now() - started >= timeoutMs) return false
    await delay(100)
  }
  return true
}

const looksLikeMissingEntryPoint = (error: unknown): boolean => {
  const message = failureText(error)
  const stack = error instanceof Error ? (error.stack ?? '') : ''
  return (
    message.includes('__DESKHOST_IPC__') ||
    message.includes('not a function') ||
    message.includes('undefined') ||
    stack.includes('__DESKHOST_IPC__')
  )
}

const MAX_INVOKE_ATTEMPTS = 5

export async function getInvoke(): Promise<InvokeFn> {
  if (cache.invoke) return cache.invoke
  if (!(await waitForConfirmation(10000))) {
    throw new Error('Deskhost IPC was not confirmed within timeout. Ensure the app has finished initializing.')
  }
  try {
    await waitForDeskhostIPCCallable(5000, 100)
  } catch (err) {
    throw new Error(`Deskhost IPC is not ready: ${failureText(err)}`, { cause: err })
  }
  if (!verifyIPCCallable()) throw new Error('Deskhost IPC became unavailable between readiness check and import')

  for (let k = 1; k <= MAX_INVOKE_ATTEMPTS; k++) {
    try {
      if (k >= 2) {
        await delay(300 * 2 ** (k - 2))
        if (!verifyIPCCallable()) await waitForDeskhostIPCCallable(2000, 200)
      }
      if (!verifyIPCReady()) throw new Error('IPC verification failed - IPC is not ready for module import')
      const core = await shellModuleLoaders.core()
      if (typeof core.invoke !== 'function') throw new Error('Deskhost invoke function is not available or not callable')
      const fn = core.invoke as InvokeFn
      cache.invoke = fn
      return fn
    } catch (err) {
      if (looksLikeMissingEntryPoint(err) && k < MAX_INVOKE_ATTEMPTS) {
        await delay(300 * 2 ** (k - 1) + 200)
        if (!verifyIPCCallable()) await waitForDeskhostIPCCallable(3000, 300)
        continue
      }
      delete cache.invoke
      throw new Error(`Failed to load Deskhost API after ${k} attempts: ${failureText(err)}`, { cause: err })
    }
  }
  // Not reached: the last attempt either returns or throws.
  throw new Error(`Failed to load Deskhost API after ${MAX_INVOKE_ATTEMPTS} attempts`)
}

interface ServiceLoader<F> {
  slot: keyof typeof cache
  load: () => Promise<F | undefined>
  missing: string
  prefix: string
}

async function loadService<F>({ slot, load, missing, prefix }: ServiceLoader<F>): Promise<F> {
  const cached = cache[slot] as F | undefined
  if (cached) return cached
  try {
    await waitForDeskhostIPCCallable(5000, 100)
  } catch (err) {
    if (!isDeskhostContext()) throw new Error(getDeskhostUnavailableError(), { cause: err })
    throw new Error(`Deskhost IPC is not ready: ${failureText(err)}`, { cause: err })
  }
  try {
    const fn = await load()
    if (typeof fn !== 'function') throw new Error(missing)
    ;(cache as Record<string, unknown>)[slot] = fn
    return fn
  } catch (err) {
    delete cache[slot]
    const message = failureText(err)
    if (message.includes('__DESKHOST_IPC__') || message.includes('not a function')) {
      throw new Error('Deskhost IPC is not available. Please ensure you are running in a Deskhost environment.', {
        cause: err,
      })
    }
    throw new Error(`${prefix}${message}`, { cause: err })
  }
}

const DIALOG_PREFIX = 'Failed to load Deskhost dialog API: '
const FS_PREFIX = 'Failed to load Deskhost FS API: '

export const getSaveDialog = (): Promise<SaveFn> =>
  loadService<SaveFn>({
    slot: 'save',
    load: async () => (await shellModuleLoaders.dialog()).save,
    missing: 'Deskhost save dialog function is not available',
    prefix: DIALOG_PREFIX,
  })

export const getOpenDialog = (): Promise<OpenFn> =>
  loadService<OpenFn>({
    slot: 'open',
    load: async () => (await shellModuleLoaders.dialog()).open,
    missing: 'Deskhost open dialog function is not available',
    prefix: DIALOG_PREFIX,
  })

export const getWriteTextFile = (): Promise<WriteTextFn> =>
  loadService<WriteTextFn>({
    slot: 'writeTextFile',
    load: async () => (await shellModuleLoaders.fs()).writeTextFile,
    missing: 'Deskhost writeTextFile function is not available',
    prefix: FS_PREFIX,
  })

export const getReadTextFile = (): Promise<ReadTextFn> =>
  loadService<ReadTextFn>({
    slot: 'readTextFile',
    load: async () => (await shellModuleLoaders.fs()).readTextFile,
    missing: 'Deskhost readTextFile function is not available',
    prefix: FS_PREFIX,
  })

export const getWriteBinaryFile = (): Promise<WriteBinaryFn> =>
  loadService<WriteBinaryFn>({
    slot: 'writeBinaryFile',
    load: async () => {
      const writeFile = (await shellModuleLoaders.fs()).writeFile
      if (typeof writeFile !== 'function') return undefined
      return (path: string, bytes: Uint8Array | ArrayLike<number>) => writeFile(path, bytes)
    },
    missing: 'Deskhost writeFile function is not available',
    prefix: FS_PREFIX,
  })

export async function invoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  options?: InvokeOptions,
): Promise<T> {
  const fn = await getInvoke()
  return (options === undefined ? fn(cmd, args) : fn(cmd, args, options)) as Promise<T>
}

export async function save(options: SaveDialogOptions): Promise<string | null> {
  return (await getSaveDialog())(options)
}

export async function open(options: OpenDialogOptions): Promise<string | string[] | null> {
  return (await getOpenDialog())(options)
}

export async function writeTextFile(path: string, text: string | TextWithPictures): Promise<void> {
  return (await getWriteTextFile())(path, text)
}

export async function readTextFile(path: string): Promise<string> {
  return (await getReadTextFile())(path)
}

export async function writeBinaryFile(path: string, bytes: Uint8Array | ArrayLike<number>): Promise<void> {
  return (await getWriteBinaryFile())(path, bytes)
}

export interface FileFilter {
  name: string
  extensions: string[]
}

/** The chosen path, or null when the dialog answers nothing. */
export async function showSaveDialog(filters: FileFilter[], defaultPath: string): Promise<string | null> {
  const answer = await save({ filters, defaultPath })
  return typeof answer === 'string' ? answer : null
}

/** One chosen path; anything but one non-empty text counts as no choice. */
export async function showOpenDialog(filters: FileFilter[]): Promise<string | null> {
  const answer = await open({ filters, multiple: false })
  return typeof answer === 'string' && answer !== '' ? answer : null
}
