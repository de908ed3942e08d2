// The main screen in the real browser: through the start-up screens into the editor, then
// adding, undoing, redoing, deleting with confirmation, a preset and a failed export.
import { join } from 'node:path'

/** Through splash, intro, language choice and start screen into the empty editor. */
async function enterEditor(page) {
  await page.waitForSelector('.language-selection-dialog', { timeout: 70000 })
  await page.click('button[aria-label="English"]')
  await page.waitForSelector('.start-screen')
  await page.click('.start-screen__button--primary')
  await page.waitForSelector('.app-body')
}

const count = (page, selector) => page.evaluate((s) => document.querySelectorAll(s).length, selector)

export function register({ test, openPage, shots, assert }) {
  test('the editor adds, undoes, redoes, deletes after confirmation and loads a preset', async () => {
    const { page } = await openPage({
      init: () => {
        // A shell whose save dialog answers a path and whose PDF generation fails.
        window.__DESKHOST__ = { os: 'linux' }
        window.__DESKHOST_INTERNALS__ = {
          invoke: (cmd) => {
            if (cmd === 'plugin:dialog|save') return Promise.resolve('/home/user/letters.pdf')
            if (cmd === 'generate_pdf') return Promise.reject('PDF generation failed: no fonts')
            return Promise.resolve(null)
          },
        }
      },
    })
    await enterEditor(page)
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('.skip-link')].map((a) => [a.textContent, a.getAttribute('href')])),
      [
        ['Skip to main content', '#main-content'],
        ['Skip to canvas', '#canvas-area'],
      ],
    )
    assert.equal(await page.isDisabled('button[aria-label="Undo the last change"]'), true)

    await page.click('button[aria-label="Add a text element"]')
    await page.waitForSelector('.text-element')
    assert.equal(await page.isDisabled('button[aria-label="Undo the last change"]'), false)
    await page.click('button[aria-label="Undo the last change"]')
    await page.waitForFunction(() => document.querySelectorAll('.text-element').length === 0)
    await page.keyboard.press('Control+y')
    await page.waitForSelector('.text-element')
    if (shots) await page.screenshot({ path: join(shots, 'app-editor-text.png') })

    await page.click('button[aria-label="Delete text element 1"]')
    await page.waitForSelector('.confirmation-dialog')
    assert.equal(await page.textContent('.confirmation-dialog-title'), 'Delete Text Element')
    assert.equal(
      await page.textContent('.confirmation-dialog-message'),
      'Are you sure you want to delete "Text element 1"? This action cannot be undone.',
    )
    if (shots) await page.screenshot({ path: join(shots, 'app-confirm-delete.png') })
    await page.click('.confirmation-dialog-button--confirm')
    await page.waitForSelector('.confirmation-dialog', { state: 'detached' })
    assert.equal(await count(page, '.text-element'), 0)

    // An empty design loads a preset without asking.
    await page.selectOption('.preset-select', 'compact')
    await page.waitForSelector('.success-message')
    assert.equal(
      await page.textContent('.success-message .message-text'),
      'Loaded preset: compact - Compact template with tighter spacing and smaller margins',
    )
    // Margins of 15 mm and 8 mm spacing: floor(267 / 8) ruled lines.
    assert.equal(await page.getAttribute('.template-lines', 'data-line-count'), '33')
    assert.equal(await page.$('.confirmation-dialog'), null)
    await page.keyboard.press('Escape')
    await page.waitForSelector('.success-message', { state: 'detached' })

    await page.click('button[aria-label="Add a QR code"]')
    await page.waitForSelector('.qr-element')
    await page.click('.button--success')
    await page.waitForSelector('.error-message')
    const shown = await page.textContent('.error-message .message-text')
    assert.match(shown, /^Failed to export PDF: .*PDF generation failed: no fonts\n\nPDF generation failed\. This may be due to invalid template data or system resources\.\n\nCheck that all elements are valid, try saving your template first, then export again\.$/s)
    if (shots) await page.screenshot({ path: join(shots, 'app-export-error.png') })
    await page.close()
  })
}
