// The element panels in the real page: text, image and watermark editing as a user does it,
// with the canvas following each change.
import { deflateSync, crc32 } from 'node:zlib'
import { join } from 'node:path'
import { PATIENCE } from './walk.mjs'

/** A real RGB PNG of the given size, so the preview can decode it. */
function makePng(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8)
    head.writeUInt32BE(data.length, 0)
    head.write(type, 4, 'latin1')
    const crc = Buffer.alloc(4)
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])) >>> 0, 0)
    return Buffer.concat([head, data, crc])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8 // bit depth
  header[9] = 2 // RGB
  const rows = []
  for (let y = 0; y < height; y++) {
    rows.push(0)
    for (let x = 0; x < width; x++) rows.push((x * 60) & 255, (y * 80) & 255, 160)
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.from(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

/** Walks through the start-up screens to the editor. */
async function reachEditor(page) {
  const deadline = Date.now() + 45000 * PATIENCE
  while (Date.now() < deadline) {
    if (await page.locator('.right-sidebar').isVisible().catch(() => false)) return
    const english = page.locator('.language-selection-dialog button[aria-label="English"]')
    if (await english.isVisible().catch(() => false)) await english.click()
    else if (await page.locator('.start-screen').isVisible().catch(() => false)) await page.keyboard.press('Escape')
    else {
      // The intro's end completes it; no need to sit through the whole video.
      await page.evaluate(() => {
        const video = document.querySelector('.launch-animation.visible video, .launch-animation--visible video')
        if (video) video.dispatchEvent(new Event('ended'))
      })
    }
    await page.waitForTimeout(250)
  }
  throw new Error('the editor never showed')
}

export function register({ test, openPage, shots, assert }) {
  test('panels: a text is written, sized and placed through the text editor', async () => {
    const { page } = await openPage({ reducedMotion: 'reduce' })
    await reachEditor(page)
    const panel = page.locator('.right-sidebar')
    assert.equal(await panel.locator('[role="status"]').textContent(), 'No element selected')
    assert.equal(await panel.locator('.properties-hint').isVisible(), true)

    await page.locator('.left-sidebar .element-button').nth(1).click()
    // The panel has settled on the new text, and its field has the keyboard, before a key is typed.
    await page.waitForFunction(
      () => document.querySelector('.right-sidebar [role="status"]')?.textContent === 'Text element 1 properties panel',
    )
    await page.waitForFunction(() => document.activeElement?.id === 'text-content')

    await page.keyboard.type('Dear reader')
    // Every key reached the field (none went elsewhere), then the page drew it in a later frame.
    await page.waitForFunction(() => document.querySelector('#text-content')?.value === 'Dear reader')
    await page.waitForFunction(() => document.querySelector('.text-element')?.textContent === 'Dear reader')

    await page.fill('#text-size', '100')
    await page.keyboard.press('Tab')
    assert.equal(await page.inputValue('#text-size'), '72')
    assert.equal(
      await panel.locator('.panel-message').textContent(),
      'Font size clamped to 72 (valid range: 8-72)',
    )
    // With reduced motion the message stays until Escape.
    await page.keyboard.press('Escape')
    assert.equal(await panel.locator('.panel-message').count(), 0)

    await page.selectOption('#text-font', 'TimesBold')
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.text-element')).fontWeight === '700')
    const style = await page.evaluate(() => {
      const node = document.querySelector('.text-element')
      const computed = getComputedStyle(node)
      return { family: computed.fontFamily, weight: computed.fontWeight }
    })
    assert.match(style.family, /^"Liberation Serif"/)
    assert.equal(style.weight, '700')

    await page.fill('#position-x', '300')
    await page.keyboard.press('Enter')
    const maxX = await page.getAttribute('#position-x', 'aria-valuemax')
    assert.equal(await page.inputValue('#position-x'), String(Number(maxX)))
    if (shots) await page.screenshot({ path: join(shots, 'panels-text.png') })
    await page.close()
  })

  test('panels: an image file is checked, previewed and placed on the page', async () => {
    const { page } = await openPage({ reducedMotion: 'reduce' })
    await reachEditor(page)
    await page.locator('.left-sidebar .element-button').nth(2).click()
    await page.waitForSelector('#image-width')
    await page.waitForFunction(() => document.activeElement?.id === 'image-width')

    const gif = Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00;', 'latin1')
    await page.setInputFiles('#image-upload', { name: 'fake.png', mimeType: 'image/png', buffer: gif })
    await page.waitForSelector('.image-editor .panel-message')
    assert.equal(
      await page.textContent('.image-editor .panel-message'),
      'File signature does not match PNG MIME type. File may be corrupted or not a PNG image.',
    )
    assert.equal(await page.locator('.image-element img').count(), 0)

    await page.setInputFiles('#image-upload', { name: 'logo.png', mimeType: 'image/png', buffer: makePng(40, 30) })
    await page.waitForSelector('text=Original: 40 × 30 px')
    await page.waitForSelector('.image-element img')
    await page.fill('#image-width', '80')
    await page.fill('#image-height', '400')
    assert.equal(
      await page.textContent('.image-editor .panel-message'),
      'Value must be between 0 and 297mm. Clamped to 297mm.',
    )
    if (shots) await page.screenshot({ path: join(shots, 'panels-image.png') })
    await page.close()
  })

  test('panels: the watermark editor puts a watermark on the page and keeps its values', async () => {
    const { page } = await openPage({ colorScheme: 'dark' })
    await reachEditor(page)
    assert.equal(await page.locator('.canvas-watermark').count(), 0)
    await page.check('#watermark-enabled')
    await page.waitForSelector('.canvas-watermark')
    assert.equal(await page.textContent('.canvas-watermark'), 'DRAFT')
    await page.fill('#watermark-text', 'COPY')
    await page.fill('#watermark-font-size', '150')
    assert.equal(await page.textContent('.watermark-editor .info-message'), 'Value clamped to 120pt')
    await page.waitForFunction(() => document.querySelector('.canvas-watermark')?.textContent === 'COPY')
    if (shots) await page.screenshot({ path: join(shots, 'panels-watermark-dark.png') })
    await page.uncheck('#watermark-enabled')
    await page.waitForFunction(() => !document.querySelector('.canvas-watermark'))
    await page.check('#watermark-enabled')
    assert.equal(await page.inputValue('#watermark-text'), 'COPY')
    await page.waitForFunction(() => document.querySelector('.canvas-watermark')?.textContent === 'COPY')
    await page.close()
  })
}
