import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ErrorBoundary } from './ErrorBoundary'
import { entryLoaders, renderApp, renderFallbackError, resetEntryForTesting, scheduleRender } from './entry'
import { createStatusReporter } from '../status'

const realLoaders = { ...entryLoaders }

beforeEach(() => {
  document.body.innerHTML = '<div id="root"></div>'
  delete window.__PGMNT_APP_RENDERED__
  delete window.__PGMNT_IPC_STATUS__
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => {
  act(() => resetEntryForTesting())
  cleanup()
  Object.assign(entryLoaders, realLoaders)
  vi.restoreAllMocks()
})

describe('ErrorBoundary', () => {
  it('shows the panel, logs through the logger, and Try Again renders the children again', () => {
    let broken = true
    function Child() {
      if (broken) throw new Error('render failed for bob@example.com')
      return <p>Recovered</p>
    }
    render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    )
    const panel = screen.getByRole('alert')
    expect(panel.className).toBe('error-boundary')
    expect(screen.getByRole('heading').textContent).toBe('Something went wrong')
    expect(panel.querySelector('p')!.textContent).toBe(
      'The application encountered an unexpected error. You can try to recover by resetting the error state or reloading the page.',
    )
    const logged = vi.mocked(console.error).mock.calls.find(([label]) => label === '[Error Logger]')
    expect(logged?.[1]).toMatchObject({
      message: 'ErrorBoundary caught an error',
      errorName: 'Error',
      errorMessage: 'render failed for [REDACTED]',
      context: { errorName: 'Error', errorMessage: 'render failed for [REDACTED]' },
    })

    // Fails again: the panel comes back.
    fireEvent.click(screen.getByRole('button', { name: 'Reset error and try again' }))
    expect(screen.getByRole('heading').textContent).toBe('Something went wrong')

    broken = false
    fireEvent.click(screen.getByRole('button', { name: 'Reset error and try again' }))
    expect(screen.getByText('Recovered')).toBeTruthy()
    expect(screen.queryByRole('alert')).toBeNull()
  })
})

describe('start-up', () => {
  it('renders the application and marks it rendered before the channel is confirmed', async () => {
    entryLoaders.app = async () => ({ default: () => <main>Application</main> })
    await act(() => renderApp(createStatusReporter()))
    expect(document.getElementById('root')!.textContent).toBe('Application')
    expect(window.__PGMNT_APP_RENDERED__).toBe(true)
    expect(window.__PGMNT_IPC_STATUS__).toBeUndefined()
  })

  it('fails with the exact text when the root element is missing', async () => {
    document.body.innerHTML = ''
    await expect(renderApp(createStatusReporter())).rejects.toThrow('[App Init] Root element not found!')
  })

  it('shows the fallback page when the application module cannot load, and never starts the channel', async () => {
    window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
    const chunkError = new TypeError('Failed to fetch dynamically imported module: /assets/App.js')
    entryLoaders.app = () => Promise.reject(chunkError)
    await act(() => scheduleRender(createStatusReporter()))
    const root = document.getElementById('root')!
    expect(root.querySelector('h2')!.textContent).toBe('Application Failed to Load')
    const reload = root.querySelector('button')!
    expect(reload.textContent).toBe('Reload Page')
    expect(reload.getAttribute('aria-label')).toBe('Reload the application')
    expect(console.error).toHaveBeenCalledWith('[App Init] Failed to import App component:', chunkError)
    expect(console.error).toHaveBeenCalledWith('[App Init] Critical error during render:', chunkError)
    expect(console.error).toHaveBeenCalledWith('[App Init] Fallback UI - Error message:', chunkError.message)
    expect(window.__PGMNT_IPC_STATUS__).toBeUndefined()
    delete window.__DESKHOST_INTERNALS__
  })

  it('keeps markup in an error message as text on the fallback page', () => {
    renderFallbackError(createStatusReporter(), new Error('<img src=x onerror=alert(1)>'))
    const root = document.getElementById('root')!
    expect(root.querySelector('img')).toBeNull()
    expect(root.textContent).not.toContain('<img')
  })

  it.each`
    name              | value        | message
    ${'a text'}       | ${'broken'}  | ${'broken'}
    ${'nothing'}      | ${undefined} | ${'Unknown error'}
  `('names a thrown $name in the console', ({ value, message }) => {
    renderFallbackError(createStatusReporter(), value)
    expect(console.error).toHaveBeenCalledWith('[App Init] Fallback UI - Error message:', message)
  })
})
