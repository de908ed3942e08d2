// The static page shown when the application cannot even render. Built from plain elements
// with inline styles, since neither the style sheets nor the UI library may have loaded.

import type { StatusReporter } from '../status'

type Style = Partial<Record<string, string>>

function element<K extends keyof HTMLElementTagNameMap>(tag: K, style: Style, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag)
  for (const [name, value] of Object.entries(style)) if (value !== undefined) node.style.setProperty(name, value)
  // Text only, never markup: messages may carry names chosen by the user.
  if (text !== undefined) node.textContent = text
  return node
}

export function buildFallbackPage(onReload: () => void): HTMLElement {
  const page = element('div', {
    display: 'flex',
    'align-items': 'center',
    'justify-content': 'center',
    'min-height': '100vh',
    padding: '24px',
    background: '#1a1a1a',
    color: '#ffffff',
    'font-family': "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Oxygen, Ubuntu, Cantarell, sans-serif",
    'box-sizing': 'border-box',
  })
  const card = element('div', {
    'max-width': '600px',
    padding: '32px',
    background: '#2a2a2a',
    'border-radius': '12px',
    'box-shadow': '0 8px 32px rgba(0, 0, 0, 0.4)',
    border: '1px solid #404040',
  })
  const heading = element(
    'h2',
    { color: '#ff6b6b', 'margin-top': '0', 'margin-bottom': '16px', 'font-size': '24px', 'font-weight': '600' },
    'Application Failed to Load',
  )
  const paragraph = element(
    'p',
    { color: '#cccccc', 'margin-bottom': '24px', 'line-height': '1.6' },
    'The application encountered a critical error during initialization and could not start. You can try reloading the page to attempt recovery.',
  )
  const row = element('div', { display: 'flex', gap: '12px', 'margin-top': '24px', 'flex-wrap': 'wrap' })
  const button = element(
    'button',
    {
      padding: '12px 24px',
      background: '#4a9eff',
      color: '#ffffff',
      border: 'none',
      'border-radius': '8px',
      'font-size': '16px',
      'font-weight': '500',
      cursor: 'pointer',
      transition: 'background-color 0.2s',
    },
    'Reload Page',
  )
  button.type = 'button'
  button.setAttribute('aria-label', 'Reload the application')
  button.addEventListener('mouseenter', () => (button.style.background = '#3a8eef'))
  button.addEventListener('mouseleave', () => (button.style.background = '#4a9eff'))
  button.addEventListener('click', onReload)
  row.append(button)
  card.append(heading, paragraph, row)
  page.append(card)
  return page
}

export function describeFailure(error: unknown): { message: string; stack: string | undefined } {
  if (error instanceof Error) return { message: error.message, stack: error.stack }
  let message = ''
  try {
    message = error === undefined || error === null ? '' : String(error)
  } catch {
    message = ''
  }
  return { message: message || 'Unknown error', stack: undefined }
}

export type ReporterLike = StatusReporter
