// Start-up of the page: global error filters, translations in the background, the first
// render inside the error boundary (or the fallback page), then the channel confirmation.

import { createElement, StrictMode, type ComponentType } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { initializeIPC } from '../readiness'
import { createStatusReporter, type StatusReporter } from '../status'
import { ErrorBoundary } from './ErrorBoundary'
import { buildFallbackPage, describeFailure } from './fallback'

export type AppModule = { default: ComponentType }
type I18nModule = { initI18n: () => Promise<void> }

// The application sits above this layer, so the page's top module hands its loader in through
// `start`. Both loaders are replaceable so tests can simulate chunks that fail to load.
export const entryLoaders = {
  app: (): Promise<AppModule> => Promise.reject(new Error('No application was handed to the bootstrap')),
  i18n: (): Promise<I18nModule> => import('../i18n/config'),
}

let uiRoot: Root | null = null
let appModule: Promise<AppModule> | null = null
let i18nModule: Promise<I18nModule> | null = null

const SHELL_MONITOR_INTERVAL_MS = 300
const SHELL_MONITOR_LIMIT_MS = 60000

/** Reports when the shell's globals appear; stops when both are there or after a minute. */
export function monitorShellGlobals(reporter: StatusReporter): () => void {
  const startedAt = Date.now()
  const look = () => ({ host: window.__DESKHOST__ !== undefined, ipc: window.__DESKHOST_IPC__ !== undefined })
  let seen = look()
  reporter.log('Shell globals', seen)
  if (seen.host && seen.ipc) return () => {}
  const timer = setInterval(() => {
    const now = look()
    if (now.host !== seen.host || now.ipc !== seen.ipc) reporter.log('Shell globals changed', now)
    seen = now
    if ((now.host && now.ipc) || Date.now() - startedAt >= SHELL_MONITOR_LIMIT_MS) clearInterval(timer)
  }, SHELL_MONITOR_INTERVAL_MS)
  return () => clearInterval(timer)
}

function reasonMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message
  try {
    return String(reason)
  } catch {
    return ''
  }
}

export function installGlobalFilters(): void {
  window.addEventListener('unhandledrejection', (event) => {
    if (reasonMessage(event.reason).includes('i18n')) {
      console.error('[App Init] Unhandled i18n promise rejection:', event.reason)
      event.preventDefault()
    }
  })
  window.addEventListener(
    'error',
    (event) => {
      const message = typeof event.message === 'string' ? event.message : ''
      const file = typeof event.filename === 'string' ? event.filename.toLowerCase() : ''
      const stack = event.error instanceof Error && typeof event.error.stack === 'string' ? event.error.stack.toLowerCase() : ''
      const fromChannel =
        message.includes('__DESKHOST_IPC__') ||
        file.includes('deskhost') ||
        file.includes('ipc') ||
        stack.includes('deskhost') ||
        stack.includes('ipc')
      if (!fromChannel) return
      console.warn('[Deskhost IPC] Caught initialization error (will be handled):', message)
      console.debug('[Deskhost IPC] Full error event:', {
        message,
        filename: event.filename,
        lineno: event.lineno,
        colno: event.colno,
        error: event.error,
        stack: event.error instanceof Error ? event.error.stack : undefined,
      })
      event.preventDefault()
    },
    true,
  )
}

function startTranslations(): void {
  i18nModule ??= entryLoaders.i18n().catch((error: unknown) => {
    console.error('[App Init] Failed to import i18n config:', error)
    return { initI18n: () => Promise.resolve() }
  })
  void i18nModule.then((module) =>
    module.initI18n().catch((error: unknown) => console.error('[App Init] i18n initialization failed (async):', error)),
  )
}

export async function renderApp(reporter: StatusReporter): Promise<void> {
  const container = document.getElementById('root')
  if (!container) throw new Error('[App Init] Root element not found!')
  if (uiRoot) return
  appModule ??= entryLoaders.app()
  let App: ComponentType
  try {
    App = (await appModule).default
  } catch (error) {
    appModule = null
    console.error('[App Init] Failed to import App component:', error)
    throw error
  }
  if (uiRoot) return
  uiRoot = createRoot(container)
  uiRoot.render(createElement(StrictMode, null, createElement(ErrorBoundary, null, createElement(App))))
  window.__PGMNT_APP_RENDERED__ = true
  reporter.status('Application rendered')
}

export function renderFallbackError(reporter: StatusReporter, error: unknown): void {
  const container = document.getElementById('root')
  if (!container) {
    console.error('[App Init] Fallback: Root element not found!')
    return
  }
  if (uiRoot) {
    try {
      uiRoot.unmount()
    } catch {
      // A root that fails to unmount is dropped all the same.
    }
    uiRoot = null
  }
  const { message, stack } = describeFailure(error)
  console.error('[App Init] Fallback UI - Original error:', error)
  console.error('[App Init] Fallback UI - Error message:', message)
  if (stack) console.error('[App Init] Fallback UI - Error stack:', stack)
  container.replaceChildren(buildFallbackPage(() => window.location.reload()))
  reporter.status('Showing the fallback page')
}

function whenDocumentReady(): Promise<void> {
  if (document.readyState !== 'loading') return Promise.resolve()
  return new Promise((resolve) => document.addEventListener('DOMContentLoaded', () => resolve(), { once: true }))
}

export function scheduleRender(reporter: StatusReporter): Promise<void> {
  return whenDocumentReady().then(
    () =>
      new Promise<void>((resolve) => {
        requestAnimationFrame(() => {
          renderApp(reporter).then(
            () => {
              initializeIPC(reporter).catch((error: unknown) =>
                console.error('[App Init] Critical IPC initialization error:', error),
              )
              resolve()
            },
            (error: unknown) => {
              console.error('[App Init] Critical error during render:', error)
              renderFallbackError(reporter, error)
              resolve()
            },
          )
        })
      }),
  )
}

export function bootstrap(reporter: StatusReporter): Promise<void> {
  startTranslations()
  return scheduleRender(reporter)
}

/** Everything the entry module does when it loads, in order; `loadApp` brings the application. */
export function start(loadApp: () => Promise<AppModule>): Promise<void> {
  entryLoaders.app = loadApp
  const reporter = createStatusReporter()
  monitorShellGlobals(reporter)
  installGlobalFilters()
  return bootstrap(reporter)
}

/** Test hook: forget the root and the loaded modules. */
export function resetEntryForTesting(): void {
  uiRoot?.unmount()
  uiRoot = null
  appModule = null
  i18nModule = null
}
