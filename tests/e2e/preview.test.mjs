// The print preview, the preset list and keyboard focus in the real window: the start-up
// language choice keeps Tab inside it, the preview draws the very PDF (found again in the
// webview's own screenshot), Print hands a cache-folder copy to the opener (the automation
// build's seam logs the target), Refresh shows a change, a preset chosen twice loads twice, and
// focus stays in a sensible place when what had it goes away.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { eventually, launch, patient, pause } from './driver.mjs';
import { decodePng } from './images.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-preview-'));
const openLog = path.join(work, 'opened');
const shots = process.env.PAGEMINT_E2E_SHOTS;

let app;
let cache;
before(async () => {
  app = await launch({ env: { PAGEMINT_TEST_OPEN_LOG: openLog } });
  const dir = await app.invoke('plugin:path|resolve_directory', { directory: 'AppCache' });
  assert.ok(dir.ok, JSON.stringify(dir));
  cache = dir.ok;
});
after(async () => {
  if (shots && app) (await import('node:fs')).writeFileSync(path.join(shots, 'app.log'), app.log.join(''));
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

// WebDriver's own keys.
const TAB = '\uE004';
const SHIFT = '\uE008';
const ENTER = '\uE007';

const until = (expression, timeoutMs = 20000) => app.until(expression, timeoutMs);

async function element(css) {
  const found = await app.request('POST', app.sessionRoute('/element'), { using: 'css selector', value: css });
  return Object.values(found)[0];
}

/** A real click, through the window's input events. */
async function click(css) {
  await app.request('POST', app.sessionRoute(`/element/${await element(css)}/click`), {});
}

async function type(css, text) {
  await app.request('POST', app.sessionRoute(`/element/${await element(css)}/value`), { text });
}

/** Presses `key` (with Shift held when asked) as the keyboard would. */
async function press(key, { shift = false } = {}) {
  const actions = [];
  if (shift) actions.push({ type: 'keyDown', value: SHIFT });
  actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
  if (shift) actions.push({ type: 'keyUp', value: SHIFT });
  await app.request('POST', app.sessionRoute('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await app.request('DELETE', app.sessionRoute('/actions'));
}

/** A short description of the focused element: its accessible label, else its text or tag. */
const focused = () =>
  app.execute(`const a = document.activeElement;
    if (!a || a === document.body) return 'body';
    return a.getAttribute('aria-label') || a.textContent.trim().slice(0, 40) || a.tagName;`);

const generations = () => app.log.join('').split('PDF generation completed').length - 1;

/** Sets a range or text field through its native setter, as typing or dragging would. */
const setField = (css, value) =>
  app.execute(
    `const field = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[1]);
     field.dispatchEvent(new Event('input', { bubbles: true }));`,
    [css, String(value)],
  );

/** Waits until the page is drawn and printable, and its fade-in is over. */
async function previewReady() {
  await until("document.querySelector('.pdf-preview-frame--ready') !== null && document.querySelector('.print-button').disabled === false", 30000);
  await until("document.querySelector('.pdf-preview-frame--ready').getAnimations({ subtree: true }).every((a) => a.playState !== 'running')", 5000);
}

/**
 * The drawn page in the webview's screenshot: the ruled lines (rows dark across most of the
 * page), their spacing in millimetres, and the dark pixels of the top-left quarter that are no
 * part of a rule (the text lies there).
 */
async function lookAtPreview(file) {
  const page = await app.execute(`const r = document.querySelector('.pdf-preview-page').getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, ratio: devicePixelRatio };`);
  const png = await app.screenshot(file);
  const image = decodePng(png);
  const k = image.width / (await app.execute('return innerWidth'));
  const left = Math.ceil((page.x + 2) * k);
  const right = Math.floor((page.x + page.width - 2) * k);
  const top = Math.ceil((page.y + 2) * k);
  const bottom = Math.floor((page.y + page.height - 2) * k);
  const dark = (x, y) => {
    const [r, g, b] = image.pixel(x, y);
    return 0.299 * r + 0.587 * g + 0.114 * b < 128;
  };
  const ruleRows = new Set();
  for (let y = top; y <= bottom; y++) {
    let count = 0;
    for (let x = left; x <= right; x++) if (dark(x, y)) count++;
    if (count > 0.6 * (right - left)) ruleRows.add(y);
  }
  const rules = [];
  for (const y of [...ruleRows].sort((a, b) => a - b)) {
    const last = rules[rules.length - 1];
    if (last && y - last.end <= 1) last.end = y;
    else rules.push({ start: y, end: y });
  }
  const centres = rules.map((r) => (r.start + r.end) / 2);
  const gaps = centres.slice(1).map((c, i) => c - centres[i]).sort((a, b) => a - b);
  const pxPerMm = (page.width * k) / 210;
  let textPixels = 0;
  for (let y = top; y < top + (bottom - top) / 4; y++) {
    if (ruleRows.has(y) || ruleRows.has(y - 1) || ruleRows.has(y + 1)) continue;
    for (let x = left; x < left + (right - left) * 0.35; x++) if (dark(x, y)) textPixels++;
  }
  return {
    rules: rules.length,
    spacingMm: gaps.length ? gaps[Math.floor(gaps.length / 2)] / pxPerMm : 0,
    textPixels,
    page,
  };
}

test('the language choice keeps Tab and Shift+Tab inside it', async () => {
  await until("document.querySelector('.language-selection-dialog__language-button') !== null", 60000);
  await until("document.activeElement?.classList.contains('language-selection-dialog__language-button')", 5000);
  assert.equal(await focused(), 'English');
  await press(TAB, { shift: true });
  assert.equal(await focused(), 'العربية');
  await press(TAB);
  assert.equal(await focused(), 'English');
  // From the mute button beside it, or from the page itself, the keyboard comes back in.
  await app.execute("document.querySelector('.startup-mute-button').focus()");
  await press(TAB, { shift: true });
  assert.equal(await focused(), 'العربية');
  await app.execute('document.activeElement.blur()');
  await press(TAB);
  assert.equal(await focused(), 'English');

  await click('.language-selection-dialog__language-button[lang="en"]');
  await until("document.querySelector('.start-screen__button--primary') !== null");
  await click('.start-screen__button--primary');
  await until('document.querySelector(\'button[aria-label="Open print preview"]\') !== null');
});

test('the preview draws the page: its ruled lines, the text and the QR code; Print becomes enabled', async () => {
  await click('button[aria-label="Add a text element"]');
  await until("document.querySelector('#text-content') !== null");
  await type('#text-content', 'Dear Ann');
  await click('button[aria-label="Add a QR code"]');
  await until('document.querySelector(\'input[placeholder="Enter a URL or text"]\') !== null');
  await type('input[placeholder="Enter a URL or text"]', 'https://example.org/letter');
  // Both are in the design (the list names them) before the preview opens.
  await until(`[...document.querySelectorAll('.element-label')].map((l) => l.title).join('|').includes('https://example.org/letter')`);
  await until(`[...document.querySelectorAll('.element-label')].some((l) => l.textContent.startsWith('Dear Ann'))`);
  await app.settle();

  const before = generations();
  await click('button[aria-label="Open print preview"]');
  await until("document.querySelector('.print-preview-dialog') !== null");
  await previewReady();
  assert.equal(generations() - before, 1, app.log.join('').split('\n').filter((l) => l.includes('generation')).slice(-4).join('\n'));
  assert.equal(await app.execute("return document.querySelector('#print-preview-title').textContent"), 'Print Preview');
  assert.equal(await app.execute("return document.querySelector('.pdf-preview-frame').getAttribute('title')"), 'PDF Preview');

  const seen = await lookAtPreview(shots && path.join(shots, 'preview-drawn.png'));
  assert.ok(seen.rules >= 20, `ruled lines seen: ${seen.rules}`);
  assert.ok(Math.abs(seen.spacingMm - 10) < 0.6, `line spacing seen: ${seen.spacingMm} mm`);
  assert.ok(seen.textPixels > 40, `text pixels seen: ${seen.textPixels}`);
  // The QR code: a block of dark modules in the middle of the page that breaks the rules there.
  const qrDark = await app.execute(`const c = document.querySelector('.pdf-preview-page');
    const d = c.getContext('2d').getImageData(c.width * 0.4, c.height * 0.38, c.width * 0.2, c.height * 0.12).data;
    let dark = 0; for (let i = 0; i < d.length; i += 4) if (d[i] < 128) dark++;
    return dark / (d.length / 4);`);
  assert.ok(qrDark > 0.25 && qrDark < 0.75, `dark share where the QR code is: ${qrDark}`);

  // One canvas pixel per screen pixel.
  const sizes = await app.execute(`const c = document.querySelector('.pdf-preview-page');
    return [c.width, c.height, parseFloat(c.style.width) * devicePixelRatio, parseFloat(c.style.height) * devicePixelRatio];`);
  assert.ok(Math.abs(sizes[0] - sizes[2]) < 0.01 && Math.abs(sizes[1] - sizes[3]) < 0.01, JSON.stringify(sizes));
  // The text was set in the renderer's own copy of the standard font, from the embedded assets.
  const fontResponse = await app.executeAsync(`const done = arguments[0];
    fetch('/pdfjs/standard_fonts/LiberationSans-Regular.ttf').then((r) => r.arrayBuffer().then((b) => done([r.status, b.byteLength])), (e) => done(String(e)));`);
  assert.equal(fontResponse[0], 200);
  assert.ok(fontResponse[1] > 100000, JSON.stringify(fontResponse));
});

test('focus stays in the preview while Refresh is disabled, and comes back to it', async () => {
  await app.execute("document.querySelector('.refresh-button').focus()");
  const before = generations();
  await press(ENTER);
  await until("document.querySelector('.refresh-button').disabled === true || document.querySelector('.pdf-preview-frame--ready') !== null", 5000);
  assert.equal(await app.execute("return document.activeElement?.closest('.print-preview-dialog') !== null"), true);
  await previewReady();
  await until("document.activeElement === document.querySelector('.refresh-button')", 3000);
  assert.equal(generations() - before, 1);

  // From the dialog itself, neither way out of it.
  await app.execute("document.querySelector('.print-preview-dialog').focus()");
  await press(TAB, { shift: true });
  assert.equal(await focused(), 'Close print preview');
  await app.execute("document.querySelector('.print-preview-dialog').focus()");
  await press(TAB);
  assert.equal(await focused(), 'Refresh PDF preview');
  await press(TAB, { shift: true });
  assert.equal(await focused(), 'Close print preview');
});

test('Print writes print-preview-<ms>.pdf into the cache folder and hands it to the opener', async () => {
  const shown = await app.executeAsync(`const done = arguments[0];
    fetch(document.querySelector('.pdf-preview-frame').dataset.pdfUrl)
      .then((r) => r.arrayBuffer()).then((b) => done(Array.from(new Uint8Array(b))), (e) => done(String(e)));`);
  const started = Date.now();
  await click('.print-button');
  await until(`document.querySelector('.print-preview-status')?.textContent.startsWith('Opened in system PDF viewer')`);
  const files = readdirSync(cache).filter((name) => name.startsWith('print-preview-'));
  assert.equal(files.length, 1, files.join(', '));
  const [, ms] = files[0].match(/^print-preview-(\d+)\.pdf$/);
  assert.ok(Number(ms) >= started - 1000 && Number(ms) <= Date.now(), ms);
  const copy = path.join(cache, files[0]);
  assert.deepEqual([...readFileSync(copy)], shown);
  assert.equal(readFileSync(copy, 'latin1').slice(0, 5), '%PDF-');
  assert.ok(existsSync(openLog));
  assert.deepEqual(readFileSync(openLog, 'utf8').trim().split('\n').slice(-1), [copy]);
});

test('Refresh after a change draws the change at once', async () => {
  // The dialog covers the side bar; the change comes in as the slider would send it.
  const before = generations();
  await setField('#line-spacing', 15);
  await click('.refresh-button');
  await eventually(() => generations() !== before, 10000, 'a new preview');
  await previewReady();
  const seen = await lookAtPreview(shots && path.join(shots, 'preview-refreshed.png'));
  assert.ok(Math.abs(seen.spacingMm - 15) < 0.6, `line spacing seen: ${seen.spacingMm} mm`);
  // The follow-up of the 400 ms debounce finds the design already shown.
  // Nothing to wait for but the debounce's timer: a second drawing would have begun by then.
  await pause(800);
  assert.equal(generations() - before, 1);

  await press('\uE00C'); // Escape
  await until("document.querySelector('.print-preview-overlay') === null");
  assert.equal(await focused(), 'Open print preview');
});

test('the same preset chosen twice loads twice; a cancelled confirmation asks again', async () => {
  const option = 'select#preset-select option[value="compact"]';
  const elements = () => app.execute("return document.querySelectorAll('.element-item').length");
  await app.execute("document.querySelector('#preset-select').focus()");
  await click(option);
  await until("document.querySelector('.confirmation-dialog') !== null", 5000);
  await click('.confirmation-dialog-button--cancel');
  await until("document.querySelector('.confirmation-dialog') === null");
  assert.equal(await elements(), 2);
  assert.equal(await app.execute('return document.activeElement?.id'), 'preset-select');

  await click(option);
  await until("document.querySelector('.confirmation-dialog') !== null", 5000);
  await click('.confirmation-dialog-button--confirm');
  await until("document.querySelectorAll('.element-item').length === 0");
  assert.equal(await app.execute("return document.querySelector('#line-spacing').value"), '8');
  assert.equal(await app.execute('return document.activeElement?.id'), 'preset-select');

  // Nothing to confirm now: the third pick of the same entry loads at once.
  await setField('#line-spacing', 20);
  await until("document.querySelector('#line-spacing').value === '20'");
  await click(option);
  await until("document.querySelector('#line-spacing').value === '8'", 5000);
  assert.equal(await app.execute("return document.querySelector('#preset-select').value"), '');
});

/** Polls a page script until its answer equals `expected` (focus moves a frame or two late), then asserts it. */
async function settles(script, expected, timeoutMs = 5000) {
  const end = Date.now() + patient(timeoutMs);
  let seen;
  do {
    seen = await app.execute(script);
    if (JSON.stringify(seen) === JSON.stringify(expected)) break;
    await sleep(50);
  } while (Date.now() < end);
  assert.deepEqual(seen, expected);
}

test('a preset load that removes the focused field leaves focus on screen, not on the skip link', async () => {
  await click('button[aria-label="Add a text element"]');
  await until("document.querySelector('#text-content') !== null");
  await app.execute("document.querySelector('#text-content').focus()");
  await click('select#preset-select option[value="basic"]');
  await until("document.querySelector('.confirmation-dialog') !== null", 5000);
  await press(ENTER);
  await until("document.querySelectorAll('.element-item').length === 0 && document.querySelector('.confirmation-dialog') === null");
  await settles(`const a = document.activeElement;
    const r = a.getBoundingClientRect();
    return { skip: a.classList.contains('skip-link'), body: a === document.body,
             onScreen: r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };`,
    { skip: false, body: false, onScreen: true });
});

test('deleting the focused element from the list keeps focus near the list, away from the skip link', async () => {
  await click('button[aria-label="Add a text element"]');
  await until("document.querySelectorAll('.element-item').length === 1");
  await click('button[aria-label="Add a QR code"]');
  await until("document.querySelectorAll('.element-item').length === 2");
  await app.execute("document.querySelectorAll('.element-item .delete-button')[0].focus()");
  await press(ENTER);
  await until("document.querySelector('.confirmation-dialog') !== null", 5000);
  await click('.confirmation-dialog-button--confirm');
  await until("document.querySelectorAll('.element-item').length === 1");
  await settles(`const a = document.activeElement;
    const r = a.getBoundingClientRect();
    return { skip: a.classList.contains('skip-link'), inList: a.closest('.element-list') !== null,
             onScreen: r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };`,
    { skip: false, inList: true, onScreen: true });

  // The last one: the list empties and focus moves to the main screen's own resting place.
  await app.execute("document.querySelector('.element-item .delete-button').focus()");
  await press(ENTER);
  await until("document.querySelector('.confirmation-dialog') !== null", 5000);
  await press(ENTER);
  await until("document.querySelectorAll('.element-item').length === 0");
  await settles(`const a = document.activeElement;
    return { skip: a.classList.contains('skip-link'), body: a === document.body, rested: a.closest('.left-sidebar, [data-focus-home]') !== null };`,
    { skip: false, body: false, rested: true });
  if (shots) await app.screenshot(path.join(shots, 'focus-after-delete.png'));
});

test('a generation the native side refuses shows its reason readably in the preview', async () => {
  await click('button[aria-label="Add a QR code"]'); // no data yet: the composer refuses the page
  await until("document.querySelectorAll('.element-item').length === 1");
  await click('button[aria-label="Open print preview"]');
  await until("document.querySelector('.print-preview-content .error-message') !== null", 30000);
  const shown = await app.execute(`const m = document.querySelector('.print-preview-content .error-message');
    const s = getComputedStyle(m);
    const reason = m.querySelector('.error-message__reason');
    return { text: m.firstChild.textContent, reason: reason && reason.textContent, color: s.color, background: s.backgroundColor };`);
  // The generic failure with its duration, and under it the native side's own reason.
  assert.match(shown.text, /^Failed to generate preview \(took \d+(\.\d+)?ms\)$/);
  assert.equal(shown.reason, 'QR code data cannot be empty');
  assert.notEqual(shown.color, shown.background);
  assert.equal(shown.background, 'rgba(0, 0, 0, 0)');
  assert.equal(await app.execute("return document.querySelector('.print-button').disabled"), true);
  await click('button[aria-label="Close print preview"]');
  await until("document.querySelector('.print-preview-dialog') === null");
});
