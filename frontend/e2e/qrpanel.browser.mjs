// The QR panel and the colour picker in the real browser, on a page of their own built from
// editor/qr/harness with a scripted fake of the shell's invoke entry point.
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { serveDist } from './server.mjs'

const here = dirname(fileURLToPath(import.meta.url))
let harness = null

async function harnessOrigin() {
  if (harness) return harness.origin
  const { build } = await import('vite')
  const { default: react } = await import('@vitejs/plugin-react')
  const out = mkdtempSync(join(tmpdir(), 'pagemint-qrpanel-'))
  await build({
    root: join(here, '..', 'editor', 'qr', 'harness'),
    configFile: false,
    logLevel: 'error',
    plugins: [react()],
    build: { outDir: out, emptyOutDir: true, target: 'es2022' },
  })
  const server = await serveDist(out)
  process.on('exit', () => rmSync(out, { recursive: true, force: true }))
  harness = { origin: server.origin, server }
  return server.origin
}

/** A fake shell: PNG previews drawn on the spot, a fixed SVG for tracing; calls are recorded. */
function fakeShell() {
  window.__DESKHOST__ = { os: 'linux' }
  window.__qrCalls = []
  window.__DESKHOST_INTERNALS__ = {
    invoke: async (cmd, args) => {
      window.__qrCalls.push({ cmd, args })
      if (cmd === 'generate_qr_code') {
        const canvas = new OffscreenCanvas(25, 25)
        const g = canvas.getContext('2d')
        g.fillStyle = '#fff'
        g.fillRect(0, 0, 25, 25)
        g.fillStyle = '#000'
        for (const [x, y] of [[1, 1], [17, 1], [1, 17]]) g.fillRect(x, y, 7, 7)
        const blob = await canvas.convertToBlob({ type: 'image/png' })
        return Array.from(new Uint8Array(await blob.arrayBuffer()))
      }
      if (cmd === 'vectorize_logo') return '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"/>'
      throw `Command ${cmd} not found`
    },
  }
}

async function openHarness(openPage, { shell = true, data = ['https://example.org/a'], language = 'en' } = {}) {
  const origin = await harnessOrigin()
  const opened = await openPage(shell ? { init: fakeShell } : {})
  await opened.page.goto(origin + '/')
  await opened.page.waitForFunction(() => !!window.__qrHarness)
  await opened.page.evaluate(([d, l]) => window.__qrHarness.mount(d, l), [data, language])
  await opened.page.waitForSelector('#qr-data')
  return opened
}

export function register({ test, openPage, shots, assert }) {
  test('QR panel: the preview renders through the shell and the picker lays out its swatches', async () => {
    const { page } = await openHarness(openPage)
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'qr-data')
    await page.click('button[aria-label="Show the QR code preview"]')
    const image = await page.waitForSelector('img[alt="QR code preview"]')
    assert.equal(await image.evaluate((img) => img.naturalWidth), 25)
    assert.equal(await image.evaluate((img) => getComputedStyle(img).imageRendering), 'pixelated')
    const call = await page.evaluate(() => window.__qrCalls.find((c) => c.cmd === 'generate_qr_code'))
    assert.deepEqual(call.args.options, {
      data: 'https://example.org/a',
      size: 200,
      foreground_color: [0, 0, 0],
      background_color: [255, 255, 255],
      error_correction: 'M',
      shape: 'square',
      transparency: 100,
      corner_style: 'square',
    })

    const layout = await page.evaluate(() => {
      const grid = document.querySelector('.color-palette-grid')
      const swatch = grid.querySelector('.color-swatch')
      const preview = document.querySelector('.color-preview')
      return {
        columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
        swatchHeight: swatch.getBoundingClientRect().height,
        square: Math.abs(swatch.getBoundingClientRect().width - swatch.getBoundingClientRect().height) < 1,
        previewHeight: preview.getBoundingClientRect().height,
        hexFont: getComputedStyle(document.querySelector('.hex-input')).fontFamily,
      }
    })
    assert.equal(layout.columns, 5)
    assert.ok(layout.swatchHeight >= 44, `swatch height ${layout.swatchHeight}`)
    assert.ok(layout.square)
    assert.equal(layout.previewHeight, 30)
    assert.match(layout.hexFont, /mono/i)

    // A low-contrast foreground gets the amber-edged warning.
    const hex = page.locator('#foreground-color-hex')
    await hex.fill('#777777')
    await hex.blur()
    const warning = page.locator('.contrast-warning')
    assert.equal(await warning.textContent(), 'Low contrast (4.48:1). WCAG AA requires at least 4.5:1 for normal text.')
    assert.equal(await warning.evaluate((w) => getComputedStyle(w).borderLeftColor), 'rgb(245, 158, 11)')
    if (shots) await page.screenshot({ path: join(shots, 'qrpanel.png'), fullPage: true })
    await page.close()
  })

  test('QR panel: a logo is read, traced and reverted; an oversized picture is scaled to 8000 px', async () => {
    const { page } = await openHarness(openPage)
    const png = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(64, 64)
      const g = canvas.getContext('2d')
      g.fillStyle = '#c00'
      g.fillRect(8, 8, 48, 48)
      const blob = await canvas.convertToBlob({ type: 'image/png' })
      return Array.from(new Uint8Array(await blob.arrayBuffer()))
    })
    await page.setInputFiles('#qr-logo', { name: 'logo.png', mimeType: 'image/png', buffer: Buffer.from(png) })
    await page.waitForSelector('text=Remove Logo')
    assert.deepEqual(await page.evaluate(() => window.__qrHarness.changes.at(-1).logoData.length), png.length)
    await page.click('text=Vectorize Logo')
    await page.waitForSelector('text=Revert to Raster')
    await page.click('text=Revert to Raster')
    await page.waitForSelector('text=Vectorize Logo')
    const last = await page.evaluate(() => window.__qrHarness.changes.at(-1))
    assert.equal(last.logoVectorized, false)
    assert.equal(last.logoData.length, png.length)
    if (shots) await page.screenshot({ path: join(shots, 'qrpanel-logo.png'), fullPage: true })

    // A wide picture over the side limit (scaled down here to keep the test light).
    const resized = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(900, 300)
      canvas.getContext('2d').fillRect(0, 0, 900, 300)
      const blob = await canvas.convertToBlob({ type: 'image/png' })
      const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()))
      const out = await window.__qrHarness.resize(bytes, 800)
      const same = await window.__qrHarness.resize(bytes, 900)
      const picture = await createImageBitmap(new Blob([new Uint8Array(out)]))
      return { head: out.slice(0, 3), width: picture.width, height: picture.height, unchanged: same.length === bytes.length }
    })
    assert.deepEqual(resized, { head: [255, 216, 255], width: 800, height: 267, unchanged: true })
    await page.close()
  })

  test('QR panel: outside the shell the preview says it needs the desktop app; right to left mirrors the arrow', async () => {
    const { page } = await openHarness(openPage, { shell: false })
    await page.click('.qr-preview-toggle')
    const status = await page.waitForSelector('[role="status"]')
    assert.equal(
      await status.textContent(),
      'QR previews are only available in the desktop (Deskhost) app. Run Pagemint via Deskhost to generate QR previews.',
    )
    await page.close()

    const rtl = await openHarness(openPage, { shell: false, language: 'ar' })
    const arrow = await rtl.page.$eval('.qr-preview-arrow', (a) => getComputedStyle(a).transform)
    assert.equal(arrow, 'matrix(-1, 0, 0, 1, 0, 0)')
    if (shots) await rtl.page.screenshot({ path: join(shots, 'qrpanel-rtl.png'), fullPage: true })
    await rtl.page.close()
  })
}
