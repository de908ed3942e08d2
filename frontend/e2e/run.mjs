// Browser tests: the built page in Debian's chromium through playwright-core.
//   npm run build && node e2e/run.mjs
import { chromium } from 'playwright-core'
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import assert from 'node:assert/strict'
import { serveDist } from './server.mjs'
import { PATIENCE } from './walk.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const dist = join(here, '..', 'dist')
const shots = process.env.PAGEMINT_SCREENSHOTS // optional folder for screenshots

if (!existsSync(join(dist, 'index.html'))) {
  console.error('frontend/dist is missing: run `npm run build` first')
  process.exit(1)
}

const profile = mkdtempSync(join(tmpdir(), 'pagemint-chromium-'))
const server = await serveDist(dist)
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
  ],
  viewport: { width: 1200, height: 800 },
})

const tests = []
const test = (name, fn) => tests.push({ name, fn })

// A limit a suite gives is how long a state may take on an idle machine; every wait allows
// PATIENCE times that, so the suites hold on a loaded or a two-core machine. A passing wait
// still ends as soon as its state holds.
const WAITS = ['waitForSelector', 'waitForFunction', 'waitForEvent', 'waitForLoadState', 'waitForURL', 'waitForResponse', 'waitForRequest']
function patientPage(page) {
  page.setDefaultTimeout(30000 * PATIENCE)
  page.setDefaultNavigationTimeout(30000 * PATIENCE)
  for (const name of WAITS) {
    const wait = page[name].bind(page)
    page[name] = (...args) =>
      wait(...args.map((a) => (a && typeof a === 'object' && typeof a.timeout === 'number' && a.timeout > 0 ? { ...a, timeout: a.timeout * PATIENCE } : a)))
  }
  return page
}

/** A fresh page with its own storage state; `setup` runs before the page loads. */
async function openPage({ colorScheme = 'light', reducedMotion = 'no-preference', init, route } = {}) {
  const page = patientPage(await browser.newPage())
  await page.emulateMedia({ colorScheme, reducedMotion })
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('pagemint-test-cleared')) {
      localStorage.clear()
      sessionStorage.setItem('pagemint-test-cleared', '1')
    }
  })
  if (init) await page.addInitScript(init)
  if (route) await page.route(route.pattern, route.handler)
  const messages = []
  page.on('console', (message) => messages.push(message.text()))
  await page.goto(server.origin + '/')
  return { page, messages }
}

/** A colour token as the browser resolves it (the minified sheet may spell values differently). */
const colour = (page, name) =>
  page.evaluate((n) => {
    const probe = document.createElement('div')
    probe.style.color = `var(${n})`
    document.body.append(probe)
    const value = getComputedStyle(probe).color
    probe.remove()
    return value
  }, name)

/** The duration that a transition written with a motion token gets. */
const duration = (page, name) =>
  page.evaluate((n) => {
    const probe = document.createElement('div')
    probe.style.transition = `opacity var(${n})`
    document.body.append(probe)
    const value = getComputedStyle(probe).transitionDuration
    probe.remove()
    return value
  }, name)

test('the page boots to the application root', async () => {
  const { page } = await openPage()
  await page.waitForSelector('#app-root')
  assert.equal(await page.title(), 'Pagemint')
  assert.equal(await page.evaluate(() => window.__PGMNT_APP_RENDERED__), true)
  assert.equal(await page.textContent('.splash-eyebrow'), 'Pagemint')
  // Outside the shell the channel is never confirmed and no status record is made.
  assert.equal(await page.evaluate(() => window.__PGMNT_IPC_STATUS__), undefined)
  assert.equal(await page.evaluate(() => typeof window.chrome?.storage?.local?.get), 'function')
  if (shots) await page.screenshot({ path: join(shots, 'app-root.png') })
  await page.close()
})

test('a blocked application chunk shows the fallback page', async () => {
  const { page, messages } = await openPage({
    route: { pattern: /\/assets\/App-[^/]*\.js$/, handler: (r) => r.abort() },
  })
  await page.waitForSelector('text=Application Failed to Load')
  assert.equal(await page.getAttribute('button', 'aria-label'), 'Reload the application')
  assert.equal(await page.textContent('button'), 'Reload Page')
  assert.ok(messages.some((m) => m.startsWith('[App Init] Failed to import App component:')), messages.join('\n'))
  if (shots) await page.screenshot({ path: join(shots, 'fallback.png') })
  await page.close()
})

test('extension noise is dropped from the console, ordinary messages pass', async () => {
  const { page, messages } = await openPage()
  await page.waitForSelector('#app-root')
  await page.evaluate(() => {
    console.log('Uncaught ReferenceError: chrome is not defined')
    console.error(new Error('chrome is undefined in content script'))
    console.warn({ message: 'x', fileName: 'moz-extension://abc/ExtensionContent.sys.mjs' })
    console.log('Template saved to letters.json')
  })
  await page.waitForTimeout(100)
  assert.ok(messages.includes('Template saved to letters.json'))
  assert.deepEqual(messages.filter((m) => /chrome is|ExtensionContent|^x$/i.test(m)), [])
  await page.close()
})


test('extension error events stop at the guards while the page\'s own pass', async () => {
  const { page } = await openPage()
  await page.waitForSelector('#app-root')
  const seen = await page.evaluate(() => {
    const reached = []
    window.addEventListener('error', (e) => reached.push(e.message))
    const extension = new ErrorEvent('error', { message: 'Uncaught ReferenceError: chrome is not defined', cancelable: true })
    const fromFile = new ErrorEvent('error', { message: 'boom', filename: 'moz-extension://x/ExtensionContent.sys.mjs', cancelable: true })
    const own = new ErrorEvent('error', { message: 'Failed to draw the canvas', cancelable: true })
    for (const event of [extension, fromFile, own]) window.dispatchEvent(event)
    return { reached, prevented: [extension.defaultPrevented, fromFile.defaultPrevented, own.defaultPrevented] }
  })
  assert.deepEqual(seen, { reached: ['Failed to draw the canvas'], prevented: [true, true, false] })
  await page.close()
})

test('a dark system with no stored theme gives the dark tokens; data-theme light wins', async () => {
  const { page } = await openPage({ colorScheme: 'dark' })
  await page.waitForSelector('#app-root')
  assert.equal(await colour(page, '--color-bg-primary'), 'rgb(15, 15, 26)')
  assert.equal(await colour(page, '--color-text-primary'), 'rgb(247, 250, 252)')
  assert.equal(await colour(page, '--color-border-focus'), 'rgb(154, 95, 255)')
  if (shots) await page.screenshot({ path: join(shots, 'dark.png') })
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'))
  assert.equal(await colour(page, '--color-bg-primary'), 'rgb(255, 255, 255)')
  assert.equal(await colour(page, '--color-border-focus'), 'rgb(124, 58, 237)')
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor),
    'rgb(255, 255, 255)',
  )
  await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'))
  assert.equal(await colour(page, '--color-bg-primary'), 'rgb(15, 15, 26)')
  await page.close()
})

test('data-motion reduce zeroes the motion tokens; the system setting does too', async () => {
  const { page } = await openPage()
  await page.waitForSelector('#app-root')
  const names = ['--transition-fast', '--transition-base', '--transition-slow', '--transition-slower']
  const full = []
  for (const name of names) full.push(await duration(page, name))
  assert.deepEqual(full, ['0.15s', '0.2s', '0.3s', '0.5s'])
  await page.evaluate(() => document.documentElement.setAttribute('data-motion', 'reduce'))
  for (const name of names) assert.equal(await duration(page, name), '0s', name)
  await page.close()
  const reduced = await openPage({ reducedMotion: 'reduce' })
  await reduced.page.waitForSelector('#app-root')
  assert.equal(await duration(reduced.page, '--transition-slow'), '0s')
  await reduced.page.close()
})

test('a web font from the list loads', async () => {
  const { page } = await openPage()
  await page.waitForSelector('#app-root')
  const result = await page.evaluate(async () => {
    const response = await fetch('/fonts/Righteous-400-normal.woff2')
    const bytes = new Uint8Array(await response.arrayBuffer())
    const face = new FontFace('PagemintProbe', 'url(/fonts/Righteous-400-normal.woff2)')
    await face.load()
    document.fonts.add(face)
    return {
      type: response.headers.get('content-type'),
      magic: String.fromCharCode(...bytes.slice(0, 4)),
      status: face.status,
      usable: document.fonts.check('16px PagemintProbe'),
    }
  })
  assert.deepEqual(result, { type: 'font/woff2', magic: 'wOF2', status: 'loaded', usable: true })
  await page.close()
})

test('inside a scripted shell the channel is confirmed and recorded', async () => {
  const { page } = await openPage({
    init: () => {
      window.__DESKHOST__ = { os: 'linux' }
      window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve(null) }
    },
  })
  await page.waitForFunction(() => window.__PGMNT_IPC_STATUS__?.ready === true, null, { timeout: 5000 })
  const status = await page.evaluate(() => window.__PGMNT_IPC_STATUS__)
  assert.deepEqual(
    status.attempts.map((a) => [a.attempt, a.result]),
    [[1, 'success']],
  )
  await page.close()
})

test('a stored Arabic language lays the page out right to left', async () => {
  const { page } = await openPage({ init: () => localStorage.setItem('pagemint.language', 'ar') })
  await page.waitForFunction(() => document.documentElement.dir === 'rtl')
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ar')
  // The page opens on the start-up screens; the mute button's label is the first translated text.
  await page.waitForFunction(() => document.querySelector('.startup-mute-button')?.getAttribute('aria-label') === 'إيقاف صوت بدء التشغيل')
  if (shots) await page.screenshot({ path: join(shots, 'arabic.png') })
  await page.close()
})

// Further suites live beside this file as <area>.browser.mjs, each exporting
// register({ test, openPage, colour, duration, shots, assert }).
for (const file of readdirSync(here).filter((f) => f.endsWith('.browser.mjs')).sort()) {
  const suite = await import(join(here, file))
  suite.register({ test, openPage, colour, duration, shots, assert, origin: server.origin })
}

let passed = 0
let failed = 0
for (const { name, fn } of tests) {
  try {
    await fn()
    passed++
    console.log(`ok - ${name}`)
  } catch (error) {
    failed++
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).replace(/\n/g, '\n  ')}`)
  }
}
await browser.close()
await server.close()
rmSync(profile, { recursive: true, force: true })
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 ? 0 : 1)
