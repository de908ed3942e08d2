// Browser tests of the left side bar and the header: widths, drag and keys on the resize bar,
// the element list's keyboard use, the theme and performance settings on the document.
import { join } from 'node:path'
import { noIntro, walkToMainScreen } from './walk.mjs'

/** Clicks through the start-up screens until the main screen's side bar shows. */
const reachMainScreen = (page) =>
  walkToMainScreen(page, {
    ready: '.left-sidebar',
    language: '.language-selection-dialog__language-button',
    seconds: 40,
    failure: async (page) => {
      const seen = await page.evaluate(() =>
        Array.from(document.querySelectorAll('[class]'))
          .map((el) => el.className)
          .filter((c) => typeof c === 'string' && /screen|dialog|splash|launch/.test(c))
          .slice(0, 8)
          .join(', '),
      )
      return `the main screen did not show within 40 s; showing: ${seen}`
    },
  })

const asideWidth = (page) => page.$eval('aside.left-sidebar', (el) => Math.round(el.getBoundingClientRect().width))

export function register({ test, openPage, colour, shots, assert }) {
  test('side bar: stored widths, dragging and arrow keys on the resize bar', async () => {
    const { page } = await openPage({
      route: noIntro,
      init: () => localStorage.setItem('pagemint-sidebar-widths', JSON.stringify({ left: 900 })),
    })
    await reachMainScreen(page)
    assert.equal(await asideWidth(page), 500)

    const bar = await page.$('.left-sidebar .resize-handle-bar')
    assert.equal(await bar.getAttribute('aria-label'), 'Resize left sidebar')
    // The bar sits on the side bar's right edge, 4 pixels wide.
    const [barBox, asideBox] = [await bar.boundingBox(), await (await page.$('aside.left-sidebar')).boundingBox()]
    assert.equal(Math.round(barBox.width), 4)
    // Inside the side bar's 1-pixel border.
    assert.ok(Math.abs(barBox.x + barBox.width - (asideBox.x + asideBox.width)) <= 1, JSON.stringify([barBox, asideBox]))

    // Narrow to 250 from the keyboard: 25 presses of Shift+Left.
    await bar.focus()
    for (let i = 0; i < 25; i++) await page.keyboard.press('Shift+ArrowLeft')
    assert.equal(await asideWidth(page), 250)
    assert.equal(await bar.getAttribute('aria-valuenow'), '250')

    // Drag 400 pixels to the right: stops at 500; the cursor returns afterwards.
    const start = await bar.boundingBox()
    const y = start.y + 40
    await page.mouse.move(start.x + 2, y)
    const hit = await page.evaluate(([x, yy]) => document.elementFromPoint(x, yy)?.className, [start.x + 2, y])
    await page.mouse.down()
    assert.equal(await page.evaluate(() => document.body.style.cursor), 'col-resize', String(hit))
    await page.mouse.move(start.x + 2 + 400, y, { steps: 8 })
    assert.equal(await asideWidth(page), 500)
    await page.mouse.up()
    assert.equal(await page.evaluate(() => document.body.style.cursor), '')
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('pagemint-sidebar-widths'))), {
      left: 500,
      right: 250,
    })

    // From 155, Shift+Left gives 150.
    await bar.focus()
    for (let i = 0; i < 69; i++) await page.keyboard.press('ArrowLeft')
    assert.equal(await asideWidth(page), 155)
    await page.keyboard.press('Shift+ArrowLeft')
    assert.equal(await asideWidth(page), 150)
    await page.close()
  })

  test('side bar: adding from the palette lists the element; Space selects it without scrolling', async () => {
    const { page } = await openPage({ route: noIntro })
    await reachMainScreen(page)
    assert.equal(await page.textContent('.element-list .empty-message'), 'No elements yet')
    await page.click('.element-button[aria-label="Add a text element"]')
    await page.click('.element-button[aria-label="Add an image"]')
    await page.waitForSelector('.element-item >> nth=1')
    const labels = await page.$$eval('.element-item .element-label', (els) => els.map((e) => e.textContent))
    assert.deepEqual(labels, ['Text (24pt)', 'Image (0 KB)'])
    // Shrink the window so the side bar scrolls, then press Space on the first entry.
    await page.setViewportSize({ width: 1200, height: 500 })
    const scroll = await page.$('.sidebar-scroll')
    await scroll.evaluate((el) => (el.scrollTop = 0))
    const entry = await page.$('.element-item >> nth=0')
    await entry.focus()
    const before = await scroll.evaluate((el) => el.scrollTop)
    await page.keyboard.press('Space')
    await page.waitForSelector('.element-item.selected >> nth=0')
    assert.equal(await entry.getAttribute('aria-pressed'), 'true')
    assert.equal(await scroll.evaluate((el) => el.scrollTop), before)
    await page.waitForTimeout(400) // the border's colour transition
    const tint = await page.$eval('.element-item.selected', (el) => getComputedStyle(el).borderColor)
    assert.equal(tint, await colour(page, '--color-border-focus'))
    assert.ok(
      await page.$eval('.element-button[aria-label="Add a text element"]', (el) => el.classList.contains('active')),
    )
    if (shots) await page.screenshot({ path: join(shots, 'sidebar.png') })
    await page.close()
  })

  test('header: theme and performance toggles set the document attributes and are stored', async () => {
    const { page } = await openPage({ route: noIntro })
    await reachMainScreen(page)
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light')
    await page.click('.theme-toggle-button[aria-label="Dark - Dark mode"]')
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark')
    assert.equal(await colour(page, '--color-bg-primary'), 'rgb(15, 15, 26)')
    assert.equal(await page.evaluate(() => localStorage.getItem('pagemint-theme-preference')), 'dark')
    await page.emulateMedia({ colorScheme: 'dark' })
    await page.click('.theme-toggle-button[aria-label="Auto - Follow system setting"]')
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark')
    await page.emulateMedia({ colorScheme: 'light' })
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light')
    assert.equal(await page.evaluate(() => localStorage.getItem('pagemint-theme-preference')), 'auto')

    assert.equal(await page.evaluate(() => document.documentElement.dataset.motion), 'full')
    await page.click('.performance-toggle-button[aria-label="On - Reduce animations and effects"]')
    assert.equal(await page.evaluate(() => document.documentElement.dataset.motion), 'reduce')
    assert.equal(await page.evaluate(() => localStorage.getItem('pagemint-performance-preference')), 'on')
    if (shots) await page.screenshot({ path: join(shots, 'header.png'), clip: { x: 0, y: 0, width: 1200, height: 220 } })
    await page.click('.theme-toggle-button[aria-label="Dark - Dark mode"]')
    if (shots) await page.screenshot({ path: join(shots, 'main-dark.png') })
    await page.close()
  })

  test('header: a stored dark theme and reduced performance hold after a reload', async () => {
    const { page } = await openPage({
      route: noIntro,
      init: () => {
        localStorage.setItem('pagemint-theme-preference', 'dark')
        localStorage.setItem('pagemint-performance-preference', 'on')
      },
    })
    await reachMainScreen(page)
    assert.deepEqual(
      await page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.dataset.motion]),
      ['dark', 'reduce'],
    )
    assert.equal(await page.getAttribute('.theme-toggle-button[aria-label="Dark - Dark mode"]', 'aria-checked'), 'true')
    await page.close()
  })

  test('header: performance "auto" in a shell on 4-core ARM Linux reduces motion', async () => {
    const { page } = await openPage({
      init: () => {
        Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 4 })
        window.__DESKHOST__ = { os: 'linux' }
        window.__DESKHOST_INTERNALS__ = {
          invoke: (cmd) => {
            if (cmd === 'plugin:os|platform') return Promise.resolve('linux')
            if (cmd === 'plugin:os|arch') return Promise.resolve('aarch64')
            return Promise.resolve(null)
          },
        }
      },
    })
    await page.waitForFunction(() => document.documentElement.dataset.motion === 'reduce', null, { timeout: 10000 })
    await page.close()
  })
}
