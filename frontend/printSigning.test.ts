// The print handler's signature the shell injects (src/shell/bridge/print_signing.js), run the way
// the shell runs it, in a page of its own (a frame: its own globals), against a fake of the
// webview's message handler, whose postMessage, as in the webview, sits on its prototype.

import { afterEach, describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const SIGNING_FILE = readFileSync(join(here, '..', 'src', 'shell', 'bridge', 'print_signing.js'), 'utf8')

// The shell's values (shell/print.hpp).
const CONFIG = { handler: 'pagemintPrint', key: '7f3a9c0d5e1b2a4f6c8d0e2f4a6b8c0d' }
type Config = typeof CONFIG

/** As print_signing_script in shell/print.cpp composes it. */
const script = (config: Config) => `(${SIGNING_FILE}\n)(${JSON.stringify(config)});\n`

type PageWindow = Window & typeof globalThis & Record<string, unknown>
interface Handler {
  postMessage: (message: unknown) => unknown
}

const frames: HTMLIFrameElement[] = []
afterEach(() => {
  for (const frame of frames.splice(0)) frame.remove()
})

/** A fresh page whose print handler records what reaches the shell; the script not yet run. */
function blankPage(names: string[] = [CONFIG.handler]) {
  const frame = document.createElement('iframe')
  document.body.append(frame)
  frames.push(frame)
  const page = frame.contentWindow as PageWindow
  const received: unknown[] = []
  const proto = {
    postMessage(this: unknown, message: unknown) {
      received.push(message)
      return undefined
    },
  }
  const messageHandlers: Record<string, Handler> = {}
  for (const name of names) messageHandlers[name] = Object.create(proto) as Handler
  page.webkit = { messageHandlers }
  return { page, received, handler: messageHandlers[CONFIG.handler] }
}

function openPage(config: Config = CONFIG) {
  const opened = blankPage()
  opened.page.eval(script(config))
  return opened
}

describe('the print signature', () => {
  it('sends every document the page prints with the key, and only so', () => {
    const { received, handler } = openPage()
    handler?.postMessage('JVBERi0=')
    handler?.postMessage({ document: 'forged', key: 'guess' })
    expect(received).toEqual([
      { key: CONFIG.key, document: 'JVBERi0=' },
      { key: CONFIG.key, document: { document: 'forged', key: 'guess' } },
    ])
  })

  it('cannot be replaced, removed or read by page script', () => {
    const { page, received, handler } = openPage()
    const signed = handler?.postMessage
    expect(() => page.eval(`'use strict'; webkit.messageHandlers.${CONFIG.handler}.postMessage = (m) => m`)).toThrow()
    expect(() => page.eval(`'use strict'; delete webkit.messageHandlers.${CONFIG.handler}.postMessage`)).toThrow()
    expect(handler?.postMessage).toBe(signed)
    // Its source does not tell the key.
    expect(String(signed)).not.toContain(CONFIG.key)
    handler?.postMessage('x')
    expect(received).toEqual([{ key: CONFIG.key, document: 'x' }])
  })

  it('adds no name to the window and keeps the handler alive through a symbol', () => {
    const { page } = blankPage()
    const before = new Set(Object.getOwnPropertyNames(page))
    page.eval(script(CONFIG))
    expect(Object.getOwnPropertyNames(page).filter((name) => !before.has(name))).toEqual([])
    const held = Object.getOwnPropertySymbols(page).map((symbol) => (page as unknown as Record<symbol, unknown>)[symbol])
    expect(held).toContain((page.webkit as { messageHandlers: Record<string, Handler> }).messageHandlers[CONFIG.handler])
  })

  it('does nothing where the page has no print handler', () => {
    const { page } = blankPage(['another'])
    expect(() => page.eval(script(CONFIG))).not.toThrow()
    const other = (page.webkit as { messageHandlers: Record<string, Handler> }).messageHandlers.another
    expect(Object.getOwnPropertyNames(other)).toEqual([])
    delete page.webkit
    expect(() => page.eval(script(CONFIG))).not.toThrow()
  })

  it('takes launch values that would end a string or the script as plain data', () => {
    const config = { handler: CONFIG.handler, key: `k"e\\y'\n</script>\u2028*/})(); window.chrome = 1; //` }
    const { page, received, handler } = openPage(config)
    expect(page.chrome).toBeUndefined()
    handler?.postMessage('d')
    expect(received).toEqual([{ key: config.key, document: 'd' }])
  })
})
