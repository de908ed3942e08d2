// Browser tests of the print preview, the confirmation and about dialogs and the keyboard
// shortcuts, in the built application with a scripted fake of the shell's invoke entry point.
import { join } from 'node:path'
import { noIntro, PATIENCE, walkToMainScreen } from './walk.mjs'

/** Clicks through the start-up screens until the main screen's header shows. */
const reachMainScreen = (page) =>
  walkToMainScreen(page, {
    ready: 'button[aria-label="Open print preview"]',
    language: '.language-selection-dialog__language-button',
    seconds: 40,
    failure: 'the main screen did not show within 40 s',
  })

/**
 * The shell: `generate_pdf` answers a one-page PDF after `window.__pdfDelay` ms, or fails with
 * `window.__pdfFailure` when set; file, path and open calls are recorded in `window.__shellCalls`.
 */
function fakeShell() {
  window.__DESKHOST__ = { os: 'linux' }
  window.__shellCalls = []
  window.__pdfDelay = 50
  window.__pdfFailure = null
  window.__openFailure = null
  const pdf = () => {
    const objects = [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>',
      '<< /Length 44 >>\nstream\n0.2 w 56 700 m 539 700 l S 56 680 m 539 680 l S\nendstream',
    ]
    let text = '%PDF-1.4\n'
    const offsets = []
    objects.forEach((body, i) => {
      offsets.push(text.length)
      text += `${i + 1} 0 obj\n${body}\nendobj\n`
    })
    const xref = text.length
    text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`
    for (const o of offsets) text += `${String(o).padStart(10, '0')} 00000 n \n`
    text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`
    return Array.from(text, (c) => c.charCodeAt(0))
  }
  window.__DESKHOST_INTERNALS__ = {
    invoke: async (cmd, args) => {
      if (cmd.startsWith('plugin:fs') || cmd.startsWith('plugin:path') || cmd.startsWith('plugin:shell-open') || cmd === 'generate_pdf') {
        window.__shellCalls.push({ cmd, args })
      }
      if (cmd === 'generate_pdf') {
        await new Promise((resolve) => setTimeout(resolve, window.__pdfDelay))
        if (window.__pdfFailure) throw window.__pdfFailure
        return pdf()
      }
      if (cmd === 'plugin:path|resolve_directory') return '/home/ann/.cache/pagemint'
      if (cmd === 'plugin:shell-open|open' && window.__openFailure) throw window.__openFailure
      if (cmd === 'plugin:os|platform') return 'linux'
      return null
    },
  }
}

const calls = (page, cmd) => page.evaluate((c) => window.__shellCalls.filter((x) => x.cmd === c), cmd)

export function register({ test, openPage, shots, assert }) {
  test('print preview: shows the design as a PDF, prints through the system viewer, gives focus back', async () => {
    const { page } = await openPage({ route: noIntro, init: fakeShell })
    await reachMainScreen(page)
    const opener = await page.$('button[aria-label="Open print preview"]')
    await opener.focus()
    await page.keyboard.press('Enter')

    const dialog = await page.waitForSelector('.print-preview-dialog[role="dialog"]')
    assert.equal(await dialog.getAttribute('aria-labelledby'), 'print-preview-title')
    assert.equal(await page.textContent('#print-preview-title'), 'Print Preview')
    await page.waitForSelector('.pdf-preview-frame')
    const frameSrc = await page.getAttribute('.pdf-preview-frame', 'data-pdf-url')
    assert.match(frameSrc, /^blob:/)
    assert.equal(await page.evaluate((u) => fetch(u).then((r) => r.headers.get('content-type')), frameSrc), 'application/pdf')
    await page.waitForSelector('.print-button:not([disabled])')
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.pdf-preview-frame')).opacity === '1')
    const generations = await calls(page, 'generate_pdf')
    assert.equal(generations.length, 1)
    assert.equal(generations[0].args.cancellationTokenId, null)
    assert.equal(typeof generations[0].args.template, 'object')
    // The overlay sits at its own level and the dialog keeps focus inside.
    assert.equal(await page.$eval('.print-preview-overlay', (el) => getComputedStyle(el).zIndex), '1000')
    assert.equal(await page.evaluate(() => !!document.activeElement?.closest('.print-preview-dialog')), true)
    if (shots) await page.screenshot({ path: join(shots, 'print-preview.png') })

    await page.click('.print-button')
    await page.waitForSelector('.print-preview-status')
    await page.waitForFunction(() => document.querySelector('.print-preview-status')?.textContent?.startsWith('Opened in system'))
    assert.equal(
      await page.textContent('.print-preview-status'),
      'Opened in system PDF viewer. Use Cmd/Ctrl+P in the viewer to open the OS print dialog.',
    )
    const [write] = await calls(page, 'plugin:fs|write_file')
    assert.match(write.args.path, /^print-preview-\d+\.pdf$/)
    assert.deepEqual(write.args.options, { baseDir: 'AppCache' })
    assert.equal(String.fromCharCode(...write.args.data.slice(0, 5)), '%PDF-')
    const [open] = await calls(page, 'plugin:shell-open|open')
    assert.equal(open.args.path, `/home/ann/.cache/pagemint/${write.args.path}`)

    await page.keyboard.press('Escape')
    await page.waitForSelector('.print-preview-overlay', { state: 'detached' })
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Open print preview')
    // The copy stays for the viewer; nothing was removed on closing.
    assert.deepEqual(await calls(page, 'plugin:fs|remove'), [])
    await page.close()
  })

  test('print preview: a refused generation shows the error in place of the frame; Refresh retries', async () => {
    const { page } = await openPage({ route: noIntro, init: fakeShell })
    await reachMainScreen(page)
    await page.evaluate(() => (window.__pdfFailure = 'Invalid template data: missing field `margin_top`'))
    await page.click('button[aria-label="Open print preview"]')
    const alert = await page.waitForSelector('.print-preview-content .error-message[role="alert"]')
    // The generic failure with its duration, and under it the native side's own words.
    assert.match(await alert.$eval(':scope', (el) => el.firstChild.textContent), /^Failed to generate preview \(took \d+\.\d\dms\)$/)
    assert.equal(await alert.$eval('.error-message__reason', (el) => el.textContent), 'Invalid template data: missing field `margin_top`')
    assert.equal(await page.$('.pdf-preview-frame'), null)
    assert.equal(await page.$eval('.print-button', (b) => b.disabled), true)
    if (shots) await page.screenshot({ path: join(shots, 'print-preview-error.png') })

    await page.evaluate(() => {
      window.__pdfFailure = null
      window.__pdfDelay = 400
    })
    await page.click('.refresh-button')
    await page.waitForSelector('.loading-message')
    assert.equal(await page.$eval('.refresh-button', (b) => b.disabled), true)
    await page.waitForSelector('.pdf-preview-frame')
    assert.equal(await page.$('.print-preview-content .error-message'), null)
    assert.equal((await calls(page, 'generate_pdf')).length, 2)
    await page.close()
  })

  test('keyboard: arrows nudge the selected text, Delete asks first, Escape keeps it, Confirm removes it', async () => {
    const { page } = await openPage({ route: noIntro, init: fakeShell })
    await reachMainScreen(page)
    await page.click('.element-button[aria-label="Add a text element"]')
    await page.waitForSelector('.element-item')
    await page.click('.element-item')
    await page.waitForSelector('#position-y')
    const y = async () => Number(await page.inputValue('#position-y'))
    const x = async () => Number(await page.inputValue('#position-x'))
    const [x0, y0] = [await x(), await y()]
    await page.evaluate(() => document.activeElement?.blur())
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('Shift+ArrowRight')
    await page.waitForFunction((v) => Number(document.querySelector('#position-y').value) !== v, y0)
    // The canvas and the shortcuts both watch the arrows: one press, one move.
    assert.equal(Math.round((await y()) - y0), 1)
    assert.equal(Math.round((await x()) - x0), 5)

    await page.evaluate(() => document.activeElement?.blur())
    await page.keyboard.press('Delete')
    const box = await page.waitForSelector('.confirmation-dialog[role="dialog"]')
    const describedBy = await box.getAttribute('aria-describedby')
    assert.match(describedBy, /^confirmation-dialog-message-/)
    await page.waitForFunction(() => document.activeElement?.classList.contains('confirmation-dialog-button--confirm'), null, {
      timeout: 2000,
    })
    if (shots) await page.screenshot({ path: join(shots, 'confirmation.png') })
    await page.keyboard.press('Escape')
    await page.waitForSelector('.confirmation-dialog', { state: 'detached' })
    assert.equal((await page.$$('.element-item')).length, 1)

    await page.evaluate(() => document.activeElement?.blur())
    await page.keyboard.press('Delete')
    await page.click('.confirmation-dialog-button--confirm')
    await page.waitForSelector('.element-item', { state: 'detached' })
    await page.close()
  })

  test('about dialog: opens above the start screen and closes with Escape', async () => {
    const { page } = await openPage({ route: noIntro, init: fakeShell })
    const deadline = Date.now() + 40000 * PATIENCE
    while (!(await page.$('.start-screen__button--primary'))) {
      if (Date.now() > deadline) throw new Error('no start screen within 40 s')
      const english = await page.$('.language-selection-dialog__language-button')
      if (english) await english.click().catch(() => {})
      else await page.waitForTimeout(200)
    }
    await page.click('button[aria-label="Show information about this app"]')
    const dialog = await page.waitForSelector('.about-dialog[role="dialog"]')
    assert.equal(await dialog.evaluate((el) => el.parentElement === document.body), true)
    // The content is what a click in the middle of the window reaches, not the start screen.
    assert.equal(
      await page.evaluate(() => !!document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest('.about-dialog__content')),
      true,
    )
    await page.waitForFunction(() => document.querySelector('.about-dialog__logo')?.naturalWidth > 0)
    const link = await page.$('.about-dialog__donation-link')
    assert.equal(await link.getAttribute('rel'), 'noopener noreferrer')
    assert.equal(await link.evaluate((a) => getComputedStyle(a).height), '40px')
    if (shots) await page.screenshot({ path: join(shots, 'about.png') })
    await page.keyboard.press('Escape')
    await page.waitForSelector('.about-dialog', { state: 'detached' })
    assert.ok(await page.$('.start-screen'))
    await page.close()
  })
}
