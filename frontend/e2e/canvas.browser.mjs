// The page canvas in the real browser: drag and resize as single undo steps, clamping at the
// margin area, the zoom controls, the keyboard resize handle and arrow-key moves.
import { join } from 'node:path'
import { noIntro, walkToMainScreen } from './walk.mjs'

/** Clicks through the start-up screens until the editor's canvas shows. */
const reachCanvas = (page) =>
  walkToMainScreen(page, {
    ready: '.app-body .margin-area',
    language: '.language-selection-dialog button[aria-label="English"]',
    seconds: 45,
    failure: 'the canvas did not show within 45 s',
  })

/** A shell whose QR renderer answers a small green PNG and counts its calls. */
function scriptedShell() {
  const png = atob(
    'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGNg4PiPHTGMSkhgAAB7jHtBZ3xbSAAAAABJRU5ErkJggg==',
  )
  window.__qrCalls = 0
  window.__DESKHOST__ = { os: 'linux' }
  window.__DESKHOST_INTERNALS__ = {
    invoke: (cmd, args) => {
      if (cmd === 'generate_qr_code') {
        window.__qrCalls++
        window.__qrArgs = [...(window.__qrArgs ?? []), JSON.stringify(args)]
        return Promise.resolve(Array.from(png, (c) => c.charCodeAt(0)))
      }
      return Promise.resolve(null)
    },
  }
}

/** The box of a selector relative to the margin area's top-left corner, in pixels. */
const boxInArea = (page, selector) =>
  page.evaluate((s) => {
    const area = document.querySelector('.margin-area').getBoundingClientRect()
    const r = document.querySelector(s).getBoundingClientRect()
    return { left: r.left - area.left, top: r.top - area.top, width: r.width, height: r.height, areaWidth: area.width, areaHeight: area.height }
  }, selector)

/** The box once its left edge has come within 0.6 px of `left` (a click's re-render may land a frame later), or after 2 s. */
async function boxWhenLeftNear(page, selector, left) {
  await page
    .waitForFunction(
      ([s, x]) => {
        const area = document.querySelector('.margin-area').getBoundingClientRect()
        return Math.abs(document.querySelector(s).getBoundingClientRect().left - area.left - x) <= 0.6
      },
      [selector, left],
      { timeout: 2000 },
    )
    .catch(() => {})
  return boxInArea(page, selector)
}

const near = (assert, actual, expected, what, tolerance = 0.6) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`)

/** Presses at a point, moves there in steps (frames pass between them) and releases. */
async function dragBy(page, x, y, dx, dy, steps = 6) {
  await page.mouse.move(x, y)
  await page.mouse.down()
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(x + (dx * i) / steps, y + (dy * i) / steps)
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok())))
  }
  await page.mouse.up()
}

export function register({ test, openPage, shots, assert }) {
  test('canvas: a drag and a resize are one undo step each, clamped to the margin area', async () => {
    const { page } = await openPage({ init: scriptedShell, route: noIntro })
    await reachCanvas(page)
    // Default margins at zoom 2: a 340 × 514 px margin area with 25 ruled lines.
    assert.equal(await page.getAttribute('.template-lines', 'data-line-count'), '25')
    await page.click('button[aria-label="Add a QR code"]')
    await page.waitForSelector('.qr-element.selected')
    const side = (200 / 3.779527559) * 2
    let box = await boxInArea(page, '.qr-element')
    // Placed centred: (58.54, 102.04) mm, drawn by its bottom-left corner.
    near(assert, box.left, 58.54 * 2, 'start left')
    near(assert, box.top, box.areaHeight - (102.04 * 2 + side), 'start top')
    near(assert, box.width, side, 'side')
    assert.equal(await page.textContent('[role="status"]'), 'QR code 1 selected. Position: X: 58.5mm, Y: 102.0mm')

    // 20 px right and 10 px down at zoom 2 is +10 mm in x and −5 mm in y.
    const page0 = await page.$eval('.qr-element', (el) => el.getBoundingClientRect())
    await dragBy(page, page0.left + 30, page0.top + 30, 20, 10)
    box = await boxInArea(page, '.qr-element')
    near(assert, box.left, 68.54 * 2, 'dragged left')
    near(assert, box.top, box.areaHeight - (97.04 * 2 + side), 'dragged top')
    assert.equal(await page.textContent('[role="status"]'), 'QR code 1 selected. Position: X: 68.5mm, Y: 97.0mm')
    if (shots) await page.screenshot({ path: join(shots, 'canvas-dragged.png') })

    // Far to the right: it stops at x = 170 − 52.92 = 117.08 mm.
    const page1 = await page.$eval('.qr-element', (el) => el.getBoundingClientRect())
    await dragBy(page, page1.left + 30, page1.top + 30, 400, 0)
    box = await boxInArea(page, '.qr-element')
    near(assert, box.left + box.width, box.areaWidth, 'right edge held at the margin area')

    // One undo step per drag: two undos bring it back to where it was added.
    await page.click('button[aria-label="Undo the last change"]')
    box = await boxWhenLeftNear(page, '.qr-element', 68.54 * 2)
    near(assert, box.left, 68.54 * 2, 'after one undo')
    await page.click('button[aria-label="Undo the last change"]')
    box = await boxWhenLeftNear(page, '.qr-element', 58.54 * 2)
    near(assert, box.left, 58.54 * 2, 'after two undos')

    // Resize by the corner handle: 10 px right at zoom 2 gives 200 + 5 × 3.7795 → 219 px.
    await page.click('.qr-element')
    const handle = await page.$eval('.resize-handle--qr', (el) => {
      const r = el.getBoundingClientRect()
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }
    })
    await dragBy(page, handle.x, handle.y, 10, 0, 4)
    box = await boxInArea(page, '.qr-element')
    near(assert, box.width, (219 / 3.779527559) * 2, 'resized side')
    // It keeps its bottom-left corner and grows up and to the right.
    near(assert, box.left, 58.54 * 2, 'resized left')
    near(assert, box.top + box.height, box.areaHeight - 102.04 * 2, 'resized bottom')
    await page.click('button[aria-label="Undo the last change"]')
    box = await boxInArea(page, '.qr-element')
    near(assert, box.width, side, 'resize undone in one step')
    if (shots) await page.screenshot({ path: join(shots, 'canvas-selected.png') })
    await page.close()
  })

  test('canvas: zoom controls, the keyboard resize handle and arrow keys', async () => {
    const { page } = await openPage({ init: scriptedShell, route: noIntro })
    await reachCanvas(page)
    const pageWidth = () => page.$eval('.canvas', (el) => el.getBoundingClientRect().width)
    assert.equal(await page.textContent('.zoom-label'), 'Zoom: 200%')
    assert.equal(await page.textContent('.zoom-scale'), '1px = 0.5mm')
    // The web fonts of text elements are declared and their 400 faces load.
    const lora = await page.evaluate(async () => {
      const loaded = await document.fonts.load('16px Lora')
      return [loaded.length, document.fonts.check('16px Lora')]
    })
    assert.deepEqual(lora, [1, true])
    near(assert, await pageWidth(), 420 + 2, 'page at zoom 2 (with its border)')

    // The slider keeps its own left and right arrows: one step of 0.1.
    await page.focus('.canvas-zoom-slider')
    await page.keyboard.press('ArrowLeft')
    await page.keyboard.press('ArrowLeft')
    assert.equal(await page.textContent('.zoom-label'), 'Zoom: 180%')
    near(assert, await pageWidth(), 378 + 2, 'page at zoom 1.8')
    await page.click('button[aria-label="Reset zoom to default"]')
    assert.equal(await page.textContent('.zoom-label'), 'Zoom: 200%')

    await page.click('button[aria-label="Add a QR code"]')
    await page.waitForSelector('.qr-element.selected')
    // Enter on the focused handle starts a resize that follows the mouse until release.
    await page.focus('.canvas')
    await page.keyboard.press('Tab')
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Resize QR code')
    const ring = await page.$eval('.resize-handle--qr', (el) => getComputedStyle(el).outlineStyle)
    assert.equal(ring, 'solid')
    if (shots) await page.screenshot({ path: join(shots, 'canvas-handle-focus.png') })
    const handle = await page.$eval('.resize-handle--qr', (el) => {
      const r = el.getBoundingClientRect()
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }
    })
    await page.mouse.move(handle.x, handle.y)
    await page.keyboard.press('Enter')
    await page.waitForSelector('.qr-element.resizing')
    await page.mouse.move(handle.x - 200, handle.y - 200, { steps: 4 })
    await page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok())))
    await page.mouse.up()
    await page.waitForSelector('.qr-element.resizing', { state: 'detached' })
    let box = await boxInArea(page, '.qr-element')
    near(assert, box.width, (50 / 3.779527559) * 2, 'shrunk to the 50 px floor')

    // Arrow keys move the selection 1 mm, 5 mm with Shift; one change per press.
    await page.focus('.canvas')
    const before = await boxInArea(page, '.qr-element')
    await page.keyboard.press('ArrowRight')
    await page.keyboard.press('Shift+ArrowUp')
    box = await boxInArea(page, '.qr-element')
    near(assert, box.left - before.left, 2, 'one millimetre right')
    near(assert, before.top - box.top, 10, 'five millimetres up')
    await page.close()
  })

  test('canvas: QR previews come from the renderer once per look', async () => {
    const { page, messages } = await openPage({ init: scriptedShell, route: noIntro })
    await reachCanvas(page)
    await page.click('button[aria-label="Add a QR code"]')
    await page.waitForSelector('.qr-element--empty')
    assert.equal(await page.textContent('.qr-element'), 'QR')
    // Typing data into the QR editor renders a preview image through an object URL.
    const field = await page.waitForSelector('.right-sidebar textarea, .right-sidebar input[type="text"]')
    await field.fill('https://example.org/letters')
    await page.waitForSelector('.qr-element--filled img[alt="QR Code"]')
    const src = await page.$eval('.qr-element img', (img) => img.getAttribute('src'))
    assert.match(src, /^blob:/)
    await page.waitForTimeout(600)
    const calls = await page.evaluate(() => window.__qrCalls)
    const start = await page.$eval('.qr-element', (el) => el.getBoundingClientRect())
    await dragBy(page, start.left + 20, start.top + 20, 30, 30)
    await page.waitForTimeout(100)
    assert.equal(await page.evaluate(() => window.__qrCalls), calls, await page.evaluate(() => window.__qrArgs.join('\n')))
    assert.equal(await page.$eval('.qr-element img', (img) => img.getAttribute('src')), src)
    assert.deepEqual(messages.filter((m) => m.startsWith('Failed to generate QR code preview')), [])
    if (shots) await page.screenshot({ path: join(shots, 'canvas-qr-preview.png') })
    await page.close()
  })
}
