// The bridge the shell injects (src/shell/bridge/bridge.js), run the way the shell runs it, in a
// page of its own (a frame: its own globals and prototypes), against a fake shell that speaks the
// shell's side of the channel: invokes, the hand-over of long byte lists, and held answers taken
// in parts through a message reply.

import { afterEach, describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const BRIDGE_FILE = readFileSync(join(here, '..', 'src', 'shell', 'bridge', 'bridge.js'), 'utf8')

// The shell's values (shell/invoke_channel.hpp, kept_blobs.hpp), but small parts: a few bytes
// make an answer of several parts.
const PART = 16
const CONFIG = {
  endpoint: 'pagemint://localhost/__deskhost__/invoke/',
  keepEndpoint: 'pagemint://localhost/__deskhost__/keep',
  key: '0123456789abcdef0123456789abcdef',
  os: { platform: 'linux', arch: 'x86_64' },
  keyHeader: 'X-Deskhost-Key',
  answerHeader: 'X-Deskhost-Answer',
  lengthHeader: 'X-Deskhost-Length',
  keepHeader: 'X-Deskhost-Keep',
  keptHeader: 'X-Deskhost-Kept',
  splitType: 'application/x-deskhost-invoke',
  goneText: 'Invalid invoke request: kept bytes are no longer held',
  parcelType: 'application/x-deskhost-parcel',
  parcelName: 'deskhostParcel',
  parcelPart: PART,
  parcelPulls: 3,
  granted: ['plugin:fs|write_file', 'plugin:fs|read_file', 'plugin:os|platform'],
  largeBody: ['plugin:fs|write_file', 'plugin:fs|write_text_file', 'plugin:fs|write'],
  largeLimit: 512 << 20,
  smallLimit: 1 << 20,
  largeTooLarge: 'Invoke request body is larger than 512 MiB',
  smallTooLarge: 'Invoke request body is larger than 1 MiB',
}
type Config = typeof CONFIG

/** As bridge_script in shell/invoke_channel.cpp composes it. */
const script = (config: Config) => `(${BRIDGE_FILE}\n)(${JSON.stringify(config)});\n`

type Invoke = (cmd: unknown, args?: unknown, options?: unknown) => Promise<unknown>
interface Bridge {
  invoke: Invoke
  keep: (lists: unknown) => Promise<void>
}
type PageWindow = Window & typeof globalThis & Record<string, unknown>

/** What the shell answers: JSON, a refusal, raw bytes, or an answer held to be taken in parts. */
type Answer = { json: unknown } | { refuse: unknown } | { bytes: Uint8Array } | { held: string | Uint8Array }

interface Sent {
  url: string
  headers: Record<string, string>
  body: string | Uint8Array
  /** The arguments as the shell reads them, byte arrays as Uint8Array. */
  args: unknown
}

const BLOB_KEY = '\u0000bytes'

function base64(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString('base64')
}

class FakeShell {
  sent: Sent[] = []
  kept = new Map<string, Uint8Array>()
  answer: (cmd: string, sent: Sent) => Answer = () => ({ json: null })
  /** The tickets asked for, in order, and the most asked for at once. */
  asked: string[] = []
  mostAtOnce = 0
  /** Replies to part requests go back in reverse order of asking, a batch per task. */
  reverse = false
  private held = new Map<string, { data: string | Uint8Array; at: number }>()
  private waiting: (() => void)[] = []
  private open = 0
  private tickets = 0

  fetch = async (url: string, init: { headers: Record<string, string>; body: string | Uint8Array }) => {
    const headers: Record<string, string> = {}
    for (const name of Object.keys(init.headers)) headers[name] = init.headers[name] as string
    const sent: Sent = { url, headers, body: init.body, args: this.read(headers, init.body) }
    this.sent.push(sent)
    if (url === CONFIG.keepEndpoint) return this.respond({ json: null })
    const cmd = decodeURIComponent(url.slice(CONFIG.endpoint.length))
    const named = headers[CONFIG.keptHeader]
    if (named && named.split(',').some((entry) => !this.kept.has(entry.split(':')[1] ?? ''))) {
      return this.respond({ refuse: CONFIG.goneText })
    }
    return this.respond(this.answer(cmd, sent))
  }

  /** The message handler's postMessage: the next part of a held answer, as one text. */
  postMessage = (ticket: string): Promise<string> => {
    this.asked.push(ticket)
    this.open++
    this.mostAtOnce = Math.max(this.mostAtOnce, this.open)
    // The part is cut when asked for, as the shell does; the replies may come back in any order.
    const parcel = this.held.get(ticket)
    let text = 'not held'
    if (parcel) {
      const at = parcel.at
      const end = Math.min(parcel.data.length, at + PART)
      parcel.at = end
      const last = end === parcel.data.length
      if (last) this.held.delete(ticket)
      const data = typeof parcel.data === 'string' ? parcel.data.slice(at, end) : base64(parcel.data.subarray(at, end))
      text = `${at} ${last ? 1 : 0} ${data}`
    }
    return new Promise((resolve) => {
      this.waiting.push(() => {
        this.open--
        resolve(text)
      })
      if (this.waiting.length === 1) {
        setTimeout(() => {
          const batch = this.waiting
          this.waiting = []
          for (const go of this.reverse ? batch.reverse() : batch) go()
        }, 0)
      }
    })
  }

  private respond(answer: Answer): Response {
    const as = (body: BodyInit, type: string, status = 200) => new Response(body, { status, headers: { 'Content-Type': type } })
    if ('refuse' in answer) return as(JSON.stringify(answer.refuse), 'application/json', 400)
    if ('bytes' in answer) return as(answer.bytes as Uint8Array<ArrayBuffer>, 'application/octet-stream')
    if ('held' in answer) {
      const ticket = `t${++this.tickets}`
      this.held.set(ticket, { data: answer.held, at: 0 })
      const raw = typeof answer.held !== 'string'
      return as(JSON.stringify({ ticket, raw, size: answer.held.length }), CONFIG.parcelType)
    }
    return as(JSON.stringify(answer.json), 'application/json')
  }

  /** The arguments of a request, read as the shell reads the three body forms. */
  private read(headers: Record<string, string>, body: string | Uint8Array): unknown {
    const type = headers['Content-Type']
    if (type === 'application/octet-stream') return Uint8Array.from(body as Uint8Array)
    if (type !== CONFIG.splitType) return JSON.parse(body as string)
    const bytes = body as Uint8Array
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
    const jsonLength = view.getUint32(0, true)
    const count = view.getUint32(4, true)
    let at = 8 + 4 * count
    const json = new TextDecoder().decode(bytes.subarray(at, at + jsonLength))
    at += jsonLength
    const blobs: Uint8Array[] = []
    for (let i = 0; i < count; i++) {
      const n = view.getUint32(8 + 4 * i, true)
      blobs.push(Uint8Array.from(bytes.subarray(at, at + n)))
      at += n
    }
    const keepIds = headers[CONFIG.keepHeader]?.split(',') ?? []
    keepIds.forEach((id, i) => id && this.kept.set(id, blobs[i] as Uint8Array))
    for (const entry of headers[CONFIG.keptHeader]?.split(',') ?? []) {
      const [i, id] = entry.split(':')
      const held = this.kept.get(id ?? '')
      if (held) blobs[Number(i)] = held
    }
    return JSON.parse(json, (_, v) => (v !== null && typeof v === 'object' && BLOB_KEY in v ? blobs[v[BLOB_KEY]] : v))
  }
}

const frames: HTMLIFrameElement[] = []
afterEach(() => {
  for (const frame of frames.splice(0)) frame.remove()
})

/** A fresh page with the fake shell's fetch and message handler, the bridge not yet run. */
function blankPage(shell: FakeShell, withHandler = true): PageWindow {
  const frame = document.createElement('iframe')
  document.body.append(frame)
  frames.push(frame)
  const page = frame.contentWindow as PageWindow
  // The webview's fetch; jsdom has none.
  page.fetch = shell.fetch as unknown as typeof fetch
  page.Response = Response
  page.Headers = Headers
  if (withHandler) page.webkit = { messageHandlers: { [CONFIG.parcelName]: { postMessage: shell.postMessage } } }
  return page
}

function openPage(shell: FakeShell, config: Config = CONFIG, withHandler = true) {
  const page = blankPage(shell, withHandler)
  page.eval(script(config))
  return { page, bridge: page.__DESKHOST_INTERNALS__ as unknown as Bridge }
}

/** Settles as `promise` does, or fails with "stalled" if it has not within a few seconds. */
function settled<T>(promise: Promise<T>): Promise<T> {
  return Promise.race([promise, new Promise<never>((_, reject) => setTimeout(() => reject(new Error('stalled')), 3000))])
}

const bytes = (n: number, seed = 7) => Uint8Array.from({ length: n }, (_, i) => (i * seed + 3) & 255)
const plain = (v: unknown) => Array.from(v as Uint8Array)

describe('the markers', () => {
  it('defines the two markers, fixed, with the launch platform and nothing else on the page', async () => {
    const shell = new FakeShell()
    const before = new Set(Object.getOwnPropertyNames(blankPage(shell)))
    const { page, bridge } = openPage(shell)
    await bridge.invoke('plugin:fs|write_file', { path: '/a', data: new Uint8Array(3) })
    const added = Object.getOwnPropertyNames(page).filter((name) => !before.has(name))
    expect(added.sort()).toEqual(['__DESKHOST_INTERNALS__', '__DESKHOST__'])
    expect(page.chrome).toBeUndefined()
    expect(JSON.parse(JSON.stringify(page.__DESKHOST__))).toEqual({ os: { platform: 'linux', arch: 'x86_64' } })
    for (const name of added) {
      const d = Object.getOwnPropertyDescriptor(page, name)
      expect(d).toMatchObject({ writable: false, enumerable: false, configurable: false })
      expect(Object.isFrozen(d?.value)).toBe(true)
    }
    expect(Object.keys(page.__DESKHOST_INTERNALS__ as object).sort()).toEqual(['invoke', 'keep'])
    // Run again (a second injection), the first bridge stays.
    const first = page.__DESKHOST_INTERNALS__
    page.eval(script(CONFIG))
    expect(page.__DESKHOST_INTERNALS__).toBe(first)
  })

  it('takes launch values that would end a string or the script as plain data', async () => {
    const config = {
      ...CONFIG,
      key: `k"e\\y'\n</script>\u2028*/})(); throw 1; //`,
      os: { platform: 'linux', arch: '"}); window.chrome = 1; ({"' },
      granted: ['plugin:fs|"quoted"'],
    }
    const shell = new FakeShell()
    const { page, bridge } = openPage(shell, config)
    expect(page.chrome).toBeUndefined()
    expect((page.__DESKHOST__ as { os: { arch: string } }).os.arch).toBe(config.os.arch)
    await bridge.invoke('plugin:fs|"quoted"', { a: 1 })
    expect(shell.sent[0]?.headers[CONFIG.keyHeader]).toBe(config.key)
  })
})

describe('invoke', () => {
  it.each([
    { name: 'a JSON answer', answer: { json: { pages: 2, ok: true } }, resolves: { pages: 2, ok: true } },
    { name: 'a null answer', answer: { json: null }, resolves: null },
    { name: 'a refusal', answer: { refuse: 'Command missing not found' }, rejects: 'Command missing not found' },
  ] as { name: string; answer: Answer; resolves?: unknown; rejects?: string }[])('settles with $name', async (c) => {
    const shell = new FakeShell()
    shell.answer = () => c.answer
    const { bridge } = openPage(shell)
    const call = bridge.invoke('generate_pdf', { design: { name: 'ä € 😀' } })
    if (c.rejects !== undefined) await expect(call).rejects.toBe(c.rejects)
    else expect(JSON.parse(JSON.stringify(await call))).toEqual(c.resolves)
    const sent = shell.sent[0] as Sent
    expect(sent.url).toBe(`${CONFIG.endpoint}generate_pdf`)
    expect(sent.headers['Content-Type']).toBe('application/json')
    expect(sent.args).toEqual({ design: { name: 'ä € 😀' } })
  })

  it('sends the launch secret with every request and the command name percent-encoded', async () => {
    const shell = new FakeShell()
    const { bridge } = openPage(shell)
    const photo = Array.from(bytes(70000))
    await bridge.invoke('plugin:fs|write_file', { path: '/tmp/a b.pdf', data: new Uint8Array([37, 80, 68, 70]) })
    await bridge.invoke('generate_pdf', { images: [{ image_data: photo }] })
    await bridge.invoke('generate_pdf', new Uint8Array([1, 2, 3]))
    expect(shell.sent.map((s) => s.url)).toEqual([
      `${CONFIG.endpoint}plugin%3Afs%7Cwrite_file`,
      CONFIG.keepEndpoint,
      `${CONFIG.endpoint}generate_pdf`,
      `${CONFIG.endpoint}generate_pdf`,
    ])
    for (const sent of shell.sent) expect(sent.headers[CONFIG.keyHeader]).toBe(CONFIG.key)
  })

  it('sends byte arrays apart from the JSON text and gives raw answers as bytes', async () => {
    const shell = new FakeShell()
    shell.answer = () => ({ bytes: new Uint8Array([37, 80, 68, 70]) })
    const { bridge } = openPage(shell)
    const list = Array.from(bytes(100))
    const answer = await bridge.invoke('generate_pdf', { a: new Uint8Array([0, 255]), b: [{ c: list }], d: [1, 2] }, { rawBytes: true })
    expect(plain(answer)).toEqual([37, 80, 68, 70])
    const sent = shell.sent[0] as Sent
    expect(sent.headers['Content-Type']).toBe(CONFIG.splitType)
    expect(sent.headers[CONFIG.answerHeader]).toBe('bytes')
    expect(sent.headers[CONFIG.lengthHeader]).toBe(String((sent.body as Uint8Array).length))
    const args = sent.args as { a: Uint8Array; b: [{ c: Uint8Array }]; d: number[] }
    expect(plain(args.a)).toEqual([0, 255])
    expect(plain(args.b[0].c)).toEqual(list)
    expect(args.d).toEqual([1, 2])
  })

  it.each([
    { name: 'a service not granted', cmd: 'plugin:fs|remove', args: { path: '/x' }, text: 'Command plugin:fs|remove not allowed by ACL' },
    { name: 'a small service past 1 MiB', cmd: 'plugin:fs|read_file', args: { path: 'x'.repeat((1 << 20) + 1) }, text: CONFIG.smallTooLarge },
    { name: 'raw bytes past 1 MiB to a small service', cmd: 'plugin:os|platform', args: new Uint8Array((1 << 20) + 1), text: CONFIG.smallTooLarge },
  ])('refuses $name without sending it', async (c) => {
    const shell = new FakeShell()
    const { bridge } = openPage(shell)
    await expect(bridge.invoke(c.cmd, c.args)).rejects.toBe(c.text)
    expect(shell.sent).toEqual([])
  })

  it('lets a file writer carry a body past 1 MiB', async () => {
    const shell = new FakeShell()
    const { bridge } = openPage(shell)
    await bridge.invoke('plugin:fs|write_file', { path: '/a', data: new Uint8Array((1 << 20) + 1) })
    expect(shell.sent).toHaveLength(1)
  })
})

describe('long byte lists', () => {
  it('hands a list over once and names it afterwards; sends it again when the shell let it go', async () => {
    const shell = new FakeShell()
    shell.answer = (_, sent) => ({ json: plain((sent.args as { data: Uint8Array }).data).length })
    const { bridge } = openPage(shell)
    const photo = Array.from(bytes(70000))
    expect(await bridge.invoke('generate_pdf', { data: photo })).toBe(70000)
    expect(await bridge.invoke('generate_pdf', { data: photo })).toBe(70000)
    const [handOver, first, second] = shell.sent as [Sent, Sent, Sent]
    expect(handOver.url).toBe(CONFIG.keepEndpoint)
    const id = handOver.headers[CONFIG.keepHeader] as string
    expect(id).toMatch(/^[0-9a-f]{12}-0$/)
    for (const call of [first, second]) {
      expect(call.headers[CONFIG.keptHeader]).toBe(`0:${id}`)
      expect((call.body as Uint8Array).length).toBeLessThan(100)
    }

    shell.kept.clear()
    expect(await bridge.invoke('generate_pdf', { data: photo })).toBe(70000)
    const [refused, again] = shell.sent.slice(3) as [Sent, Sent]
    expect(refused.headers[CONFIG.keptHeader]).toBe(`0:${id}`)
    expect(again.headers[CONFIG.keptHeader]).toBeUndefined()
    expect(plain((again.args as { data: Uint8Array }).data)).toEqual(photo)
  })
})

describe('held answers', () => {
  const text = JSON.stringify({ svg: '<svg>' + 'ä€😀 '.repeat(20) + '</svg>', n: 5 })

  it.each([
    { name: 'text', held: text, order: 'asked' },
    { name: 'bytes', held: bytes(PART * 7 + 5), order: 'asked' },
    { name: 'bytes whose parts come back in reverse order', held: bytes(PART * 7 + 5), order: 'reverse' },
    { name: 'bytes of exactly one part', held: bytes(PART), order: 'asked' },
  ])('takes $name in parts', async (c) => {
    const shell = new FakeShell()
    shell.reverse = c.order === 'reverse'
    shell.answer = () => ({ held: c.held })
    const { bridge } = openPage(shell)
    const answer = await settled(bridge.invoke('generate_pdf', {}))
    if (typeof c.held === 'string') expect(JSON.parse(JSON.stringify(answer))).toEqual(JSON.parse(c.held))
    else expect(plain(answer)).toEqual(plain(c.held))
    expect(shell.asked.length).toBe(Math.max(1, Math.ceil(c.held.length / PART)))
    expect(shell.mostAtOnce).toBeLessThanOrEqual(CONFIG.parcelPulls)
  })

  it('asks for at most three parts at a time across answers, and each arrives whole', async () => {
    const shell = new FakeShell()
    const answers = [bytes(PART * 9, 3), bytes(PART * 5, 5), bytes(PART * 2, 11)]
    let next = 0
    shell.answer = () => ({ held: answers[next++] as Uint8Array })
    const { bridge } = openPage(shell)
    const got = await settled(Promise.all(answers.map(() => bridge.invoke('generate_pdf', {}))))
    expect(got.map(plain)).toEqual(answers.map(plain))
    expect(shell.mostAtOnce).toBe(CONFIG.parcelPulls)
  })

  it.each([
    { name: 'a part out of place', reply: 'garbage', text: 'Invalid invoke answer: a part out of place' },
    { name: 'an answer that arrives short', reply: '0 1 AAAA', text: 'Invalid invoke answer: it arrived short' },
  ])('rejects $name', async (c) => {
    const shell = new FakeShell()
    shell.answer = () => ({ held: bytes(PART * 2) })
    shell.postMessage = async () => c.reply
    const { bridge } = openPage(shell)
    await expect(settled(bridge.invoke('generate_pdf', {}))).rejects.toBe(c.text)
  })

  it('rejects a held answer in a page without the message handler', async () => {
    const shell = new FakeShell()
    shell.answer = () => ({ held: text })
    const { bridge } = openPage(shell, CONFIG, false)
    await expect(bridge.invoke('generate_pdf', {})).rejects.toBe('Invalid invoke answer: no way to take it')
  })

  it('still takes them, and hides the secret, when page script tampered with the prototypes', async () => {
    const shell = new FakeShell()
    const answers: Answer[] = [{ held: text }, { held: bytes(PART * 7 + 5) }, { json: { done: true } }]
    let next = 0
    shell.answer = () => answers[next++ % answers.length] as Answer
    const { page, bridge } = openPage(shell)
    // Accessors that swallow what is stored and give nothing back, on every name the bridge's own
    // lists and records use, and traps on the header names.
    page.eval(`
      window.seen = '';
      const swallow = (target, name) => Object.defineProperty(target, name, {
        __proto__: null,
        configurable: true,
        get() { window.seen += String(name) + '\\n'; return undefined; },
        set(v) { window.seen += String(name) + '=' + v + '\\n'; },
      });
      for (const n of ['0', '1', '2', '3', '4']) swallow(Array.prototype, n);
      for (const n of ['at', 'last', 'data', 'ticket', 'resolve', 'reject', 'raw', 'size', 'body', 'headers',
                       'method', 'cache', 'value', 'X-Deskhost-Key', 'x-deskhost-key', 'Content-Type']) swallow(Object.prototype, n);
      Array.prototype.push = function () { window.seen += 'push\\n'; return 0; };
      JSON.parse = () => ({});
      JSON.stringify = () => '{}';
    `)
    const got = await settled(Promise.all([bridge.invoke('generate_pdf', { a: 1 }), bridge.invoke('generate_pdf', {}), bridge.invoke('generate_pdf', {})]))
    expect(JSON.parse(JSON.stringify(got[0]))).toEqual(JSON.parse(text))
    expect(plain(got[1])).toEqual(plain(bytes(PART * 7 + 5)))
    expect(JSON.parse(JSON.stringify(got[2]))).toEqual({ done: true })
    expect(shell.sent[0]?.args).toEqual({ a: 1 })
    expect(page.seen as string).not.toContain(CONFIG.key)
    for (const sent of shell.sent) expect(sent.headers[CONFIG.keyHeader]).toBe(CONFIG.key)
  })
})
