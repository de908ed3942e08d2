// The editor as people of every language and ability meet it in the real window: a decimal
// comma typed into a number field is kept and stored, Japanese compounds never break across
// lines wherever they show, axe-core finds nothing on any screen or dialog but what the
// product's own design asks for, and a Tab walk reaches every control with a visible focus.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { eventually, launch, pause } from './driver.mjs';
import { blankImage, encodePng } from './images.mjs';
import { overlaps, screenWindows } from './windows.mjs';
import { EditorUi, KEY } from './editorUi.mjs';
import { answersFolder, closeEditor } from './session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.join(here, '..', '..', 'frontend');
const AXE = readFileSync(path.join(frontend, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const table = (code) => JSON.parse(readFileSync(path.join(frontend, 'foundation', 'locales', code, 'translation.json'), 'utf8'));
const NATIVE_NAMES = { en: 'English', de: 'Deutsch', ja: '日本語', ru: 'Русский', ar: 'العربية' };

const { work, answers } = answersFolder('pagemint-reach-');
const answerNextDialog = (value) => writeFileSync(answers, `${JSON.stringify(value)}\n`);

let app;
let ui;
before(async () => {
  app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
  ui = new EditorUi(app);
});
after(() => closeEditor(app, work));

const until = (expression, timeoutMs = 20000) => app.until(expression, timeoutMs);
const value = (css) => app.execute('return document.querySelector(arguments[0]).value', [css]);
const text = (css) => app.execute('return document.querySelector(arguments[0]).textContent', [css]);

// A fresh page in `language`, through the splash and the language dialog, on the start screen.
// `atLanguageDialog` runs while the language dialog shows.
async function startUp(language, atLanguageDialog) {
  await app.execute(`localStorage.clear();
    localStorage.setItem('pagemint.language', arguments[0]);
    localStorage.setItem('pagemint-startup-sound-enabled-v2', 'false');
    location.reload();`, [language]);
  await until("document.readyState === 'complete' && window.__PGMNT_APP_RENDERED__ === true");
  await until(`(() => {
    const video = document.querySelector('.launch-animation video');
    if (video && video.duration > 0 && !video.ended) video.currentTime = video.duration;
    return document.querySelector('.language-selection-dialog') !== null;
  })()`, 40000);
  if (atLanguageDialog) await atLanguageDialog();
  await app.execute(`[...document.querySelectorAll('.language-selection-dialog__language-button')]
      .find((b) => b.getAttribute('aria-label') === arguments[0]).click();`, [NATIVE_NAMES[language]]);
  await until("document.querySelector('.start-screen') !== null");
  await until(`document.documentElement.lang === '${language}'`);
}

/** From the start screen to an empty design. */
async function intoEditor() {
  await app.execute("document.querySelector('.start-screen__close').click()");
  await until("document.querySelector('.app-header') !== null && document.querySelector('.start-screen') === null");
}

/** Adds one element of the kind (palette button 1 QR, 2 text, 3 image), left selected. */
async function add(nth) {
  await ui.click(`.element-palette .element-button:nth-child(${nth})`);
  await until(`document.querySelector('.element-palette .element-button:nth-child(${nth})').classList.contains('active')`);
}

test('a decimal comma typed in German and Russian is stored as a decimal and shown as typed', async () => {
  for (const language of ['de', 'ru']) {
    await startUp(language);
    await intoEditor();
    await add(2);
    const fields = [
      ['#position-x', '12,5'],
      ['#position-y', '12,5'],
    ];
    for (const [field, typed] of fields) {
      await ui.typeInto(field, typed, KEY.enter);
      await until(`document.activeElement !== document.querySelector('${field}')`);
      assert.equal(await value(field), typed, `${language} ${field}`);
    }
    await add(3);
    // A picture for the image, so that the saved file keeps it (a file chosen as the dialog would).
    await app.execute(`const bytes = Uint8Array.from(arguments[0]);
      const input = document.querySelector('#image-upload');
      const files = new DataTransfer();
      files.items.add(new File([bytes], 'dot.png', { type: 'image/png' }));
      input.files = files.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));`, [[...encodePng(blankImage(4, 4))]]);
    await until("document.querySelector('.image-file-size') !== null");
    for (const field of ['#image-width', '#image-height']) {
      await ui.typeInto(field, '12,5');
      await until(`document.querySelector('${field}').value === '12,5'`);
      assert.equal(await app.execute(`return document.querySelector('${field}').getAttribute('aria-invalid')`), 'false');
    }
    await ui.click('#watermark-enabled');
    await until("document.querySelector('#watermark-font-size') !== null");
    await ui.typeInto('#watermark-font-size', '12,5', '\uE004'); // Tab leaves the field
    await until("document.activeElement !== document.querySelector('#watermark-font-size')");
    assert.equal(await value('#watermark-font-size'), '12,5');
    assert.match(await text('label[for="watermark-font-size"]'), /12,5\u00a0(pt|пт)$/);
    await ui.typeInto('#watermark-opacity', '0,25', '\uE004');
    await until("document.activeElement !== document.querySelector('#watermark-opacity')");
    assert.equal(await value('#watermark-opacity'), '0,25');
    assert.match(await text('label[for="watermark-opacity"]'), /25(\u00a0)?%$/);
    // A text that is no number stays in the field, marked, and is not stored (the image's X here).
    const imageX = await value('#position-x');
    await ui.typeInto('#position-x', '12,5,');
    assert.equal(await value('#position-x'), '12,5,');
    assert.equal(await app.execute("return document.querySelector('#position-x').getAttribute('aria-invalid')"), 'true');
    await ui.keys(KEY.enter);
    await until(`document.querySelector('#position-x').value === ${JSON.stringify(imageX)}`);

    // What the design holds, as the saved file has it.
    const file = path.join(work, `decimals-${language}.json`);
    answerNextDialog(file);
    await ui.click('.header-actions .button--info');
    await until("document.querySelector('.success-message') !== null");
    const saved = JSON.parse(readFileSync(file, 'utf8')).template;
    assert.deepEqual(saved.textElements[0].position, { x: 12.5, y: 12.5 }, language);
    assert.deepEqual([saved.imageElements[0].width, saved.imageElements[0].height], [12.5, 12.5], language);
    assert.equal(saved.watermark.font_size, 12.5, language);
    assert.equal(saved.watermark.opacity, 0.25, language);

    // The QR editor's swatch grids and its preview toggle fit the panel at its default width.
    await add(1);
    const misfits = await app.execute(`const out = [];
      for (const el of document.querySelectorAll('.right-sidebar .color-palette-grid, .right-sidebar .qr-preview-toggle')) {
        let box = el.parentElement;
        while (box && !/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
        const inner = box.getBoundingClientRect().left + box.clientLeft + box.clientWidth;
        const r = el.getBoundingClientRect();
        if (r.right > inner + 0.5) out.push(el.className + ' sticks out by ' + (r.right - inner).toFixed(1) + ' px');
        const range = document.createRange();
        range.selectNodeContents(el);
        const lines = new Set([...range.getClientRects()].filter((x) => x.width > 0).map((x) => Math.round(x.bottom)));
        if (el.matches('.qr-preview-toggle') && lines.size > 1) out.push('the preview toggle wraps: ' + el.textContent);
      }
      return out;`);
    assert.deepEqual(misfits, [], language);
  }
});

// axe-core in the page; answers each violation as its rule and the elements it names.
async function axeViolations() {
  if (!(await app.execute('return typeof window.axe === "object"'))) await app.execute(`${AXE}\n;`);
  return app.executeAsync(`const done = arguments[arguments.length - 1];
    window.axe.run(document, { resultTypes: ['violations'] }).then(
      (r) => done(r.violations.flatMap((v) => v.nodes.map((n) => ({ rule: v.id, target: n.target.join(' '), html: n.html.slice(0, 120), why: (n.failureSummary || '').replace(/\\s+/g, ' ').slice(0, 240) })))),
      (e) => done([{ rule: 'axe failed', target: String(e) }]));`, [], 60000);
}

// What the product's own design asks for and axe holds against it; each entry names why.
const REQUIRED = [
  // The header's donation slot is a button holding a local "Support us!" button on #f57873.
  { rule: 'nested-interactive', target: /^\.header-donation-slot/ },
  { rule: 'color-contrast', target: /^\.donation-button$/ },
  // The shared button variants: white text (with a slight shadow) on the warning, info and
  // success colours; the start screen's secondaries in the info colour; the preview's Refresh
  // in the information colour; the about dialog's link white on #c75e37.
  { rule: 'color-contrast', target: /^button\[(title|aria-label)=|^\.button--(warning|info|success)/ },
  { rule: 'color-contrast', target: /^\.start-screen__button--secondary/ },
  { rule: 'color-contrast', target: /^\.refresh-button$/ },
  { rule: 'color-contrast', target: /^\.about-dialog__donation-link$|^a$/ },
  // The print preview's error in the error colour on the dialog's ground.
  { rule: 'color-contrast', target: /^\.print-preview-content > \.error-message/ },
  // The QR data counter's "approaching the limit" in the warning colour.
  { rule: 'color-contrast', target: /^\.qr-data-warning$/ },
  // An empty QR code's white "QR" on rgb(200, 200, 200).
  { rule: 'color-contrast', target: /qr-placeholder|element-placeholder/ },
  // An element list entry is a button (pressed when selected) that holds its delete button.
  { rule: 'nested-interactive', target: /element-item/ },
  // The text and image resize handles: role "presentation" with an aria-label.
  { rule: 'aria-prohibited-attr', target: /^\.resize-handle/ },
];
const required = (v) => REQUIRED.some((r) => r.rule === v.rule && r.target.test(v.target));

const found = [];
async function audit(screen) {
  await app.still(); // entrance transitions
  for (const v of await axeViolations()) if (!required(v)) found.push({ screen, ...v });
}

test('axe-core finds nothing on any screen or dialog but what the design asks for', { timeout: 240000 }, async () => {
  await startUp('en', () => audit('language dialog'));
  await audit('start screen');
  await app.execute("document.querySelector('.start-screen__button--tertiary, .start-screen [class*=about]').click()");
  await until("document.querySelector('.about-dialog') !== null");
  await audit('about dialog');
  await app.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
  await until("document.querySelector('.about-dialog') === null");
  await intoEditor();
  await audit('empty editor');
  for (const nth of [1, 2, 3]) {
    await add(nth);
    await audit(`editor with panel ${['', 'QR code', 'text', 'image'][nth]}`);
  }
  await ui.click('#watermark-enabled');
  await until("document.querySelector('#watermark-font-size') !== null");
  await audit('editor with the watermark on');
  // A success message and a failure message.
  answerNextDialog(path.join(work, 'audit.json'));
  await ui.click('.header-actions .button--info');
  await until("document.querySelector('.success-message') !== null");
  await audit('success message');
  const broken = path.join(work, 'broken.json');
  writeFileSync(broken, '{ not json');
  answerNextDialog(broken);
  await ui.openTemplate();
  await until("document.querySelector('.confirmation-dialog') !== null || document.querySelector('.error-message, [class*=message--error]') !== null");
  if (await app.execute("return document.querySelector('.confirmation-dialog') !== null")) {
    await audit('confirmation dialog');
    await ui.click('.confirmation-dialog-button--confirm');
  }
  await until("document.querySelector('.header-messages .error-message, .header-messages [class*=error]') !== null");
  await audit('failure message');
  const preview = "[...document.querySelectorAll('.header-actions .button--warning')].at(-1)";
  await until(`${preview} && !${preview}.disabled`);
  await app.execute(`${preview}.click()`);
  await until("document.querySelector('.print-preview-dialog') !== null");
  await until("document.querySelector('.pdf-preview-frame--ready, .print-preview-content .error-message') !== null", 40000);
  await audit('print preview');
  await app.execute("document.querySelector('.print-preview-header .close-button').click()");
  await until("document.querySelector('.print-preview-dialog') === null");
  // PAGEMINT_E2E_AXE_LOG names a file for the whole findings (html and axe's own words).
  if (process.env.PAGEMINT_E2E_AXE_LOG) writeFileSync(process.env.PAGEMINT_E2E_AXE_LOG, JSON.stringify(found, null, 1));
  assert.deepEqual(found.map(({ screen, rule, target }) => `${screen}: ${rule} ${target}`), []);
});

// Runs in the page. With `arguments[0]` "baseline": marks every control that Tab should reach
// (data-tab-stop) and notes how it and its neighbours look unfocused; answers their names.
// With "focused": the focused control's mark and whether it looks different now.
const TAB_PROBE = `
const [mode] = arguments;
const look = (el) => {
  if (!el) return '';
  const s = getComputedStyle(el);
  return [s.outlineStyle, s.outlineWidth, s.outlineColor, s.boxShadow, s.borderColor, s.backgroundColor].join('|');
};
const looks = (el) => [el, el.parentElement, el.nextElementSibling].map(look).join('#');
const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
  (typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\\s+/).join('.') : '') +
  (el.getAttribute('aria-label') ? '[' + el.getAttribute('aria-label') + ']' : '');
if (mode === 'blur') {
  document.activeElement?.blur();
  return null;
}
if (mode === 'baseline') {
  window.__tabLooks = new Map();
  const all = document.querySelectorAll('a[href], button, input, select, textarea, summary, [tabindex]');
  const stops = [];
  for (const el of all) {
    el.removeAttribute('data-tab-stop');
    if (el.disabled || el.tabIndex < 0 || el.closest('[inert], [aria-hidden="true"], [hidden]')) continue;
    if (el.closest('details:not([open])') && !el.matches('details > summary')) continue;
    // Tab never reaches a colour input in this webview; the button over it stands in.
    if (el.matches('input[type="color"]') && el.nextElementSibling?.matches('.color-wheel-key')) continue;
    if (el.getClientRects().length === 0 || getComputedStyle(el).visibility !== 'visible') continue;
    if (el.matches('.skip-link')) continue; // shown only while focused
    el.setAttribute('data-tab-stop', String(stops.length));
    window.__tabLooks.set(el, looks(el));
    stops.push(name(el));
  }
  return stops;
}
const el = document.activeElement;
if (!el || el === document.body) return null;
// A focus ring that fades in is judged by where it ends.
for (const animation of document.getAnimations()) animation.finish();
// A list is drawn in the toolkit's own look, which paints no shadow: only an outline shows there.
const shown = el.tagName === 'SELECT'
  ? getComputedStyle(el).outlineStyle !== 'none' && parseFloat(getComputedStyle(el).outlineWidth) > 0
  : window.__tabLooks.get(el) !== looks(el);
return { stop: el.getAttribute('data-tab-stop'), name: name(el), shown };
`;

/** Tabs through the page once round; answers the controls never reached and those reached without a visible focus. */
async function tabWalk() {
  await app.execute(TAB_PROBE, ['blur']);
  await app.still();
  const stops = await app.execute(TAB_PROBE, ['baseline']);
  const reached = new Set();
  const unseen = new Set();
  let first = null;
  for (let i = 0; i < stops.length + 40; i++) {
    await ui.keys('\uE004');
    const now = await app.execute(TAB_PROBE, ['focused']);
    if (now === null) continue;
    // Round once the first control comes back after others (a control that keeps the focus
    // for a press, as a panel taking it a frame late can make it, ends nothing).
    if (now.stop !== null && now.stop === first && reached.size > 1) break;
    first ??= now.stop;
    if (now.stop !== null) reached.add(now.stop);
    if (!now.shown) unseen.add(now.name);
  }
  return { missed: stops.filter((_, i) => !reached.has(String(i))), unseen: [...unseen], total: stops.length };
}

// Follows the axe-core walk, whose editor holds one element of each kind and a watermark.
test('Tab reaches every control of the editor with a visible focus', { timeout: 240000 }, async () => {
  await until("document.querySelectorAll('.element-item').length === 3 && document.querySelector('#watermark-font-size') !== null");
  // A message that leaves by its timer during a walk would take the focus with it.
  await app.execute("for (const b of document.querySelectorAll('.header-messages .message-dismiss-button')) b.click()");
  await until("document.querySelector('.header-messages .success-message, .header-messages .error-message') === null");
  const problems = [];
  for (const [index, editor] of [[0, '.qr-editor'], [1, '.text-editor'], [2, '.image-editor']]) {
    await app.execute('document.querySelectorAll(".element-item")[arguments[0]].click()', [index]);
    await until(`document.querySelector('.right-sidebar ${editor}') !== null`);
    await app.still();
    const { missed, unseen, total } = await tabWalk();
    console.log(`${editor}: ${total} controls, ${total - missed.length} reached, ${unseen.length} without a visible focus`);
    for (const name of missed) problems.push(`${editor}: not reached: ${name}`);
    for (const name of unseen) problems.push(`${editor}: no visible focus: ${name}`);
  }
  assert.deepEqual(problems, []);
});

// Runs in the page: each Japanese compound below found in a visible text under the selector,
// with the number of lines it spans there.
const COMPOUNDS = `
const [selector] = arguments;
const words = [/切り[\\u200B]?詰めました/g, /読み[\\u200B]?込めませんでした/g, /書き[\\u200B]?出せ/g, /ご[\\u200B]?支援/g, /読み込み[\\u200B]?中/g, /QR[\\s\\u00A0\\u200B]?コード/g];
const seen = [];
for (const root of document.querySelectorAll(selector)) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || parent.closest('option, select, .visually-hidden') || parent.getClientRects().length === 0) continue;
    for (const word of words) {
      for (const match of node.data.matchAll(word)) {
        const range = document.createRange();
        range.setStart(node, match.index);
        range.setEnd(node, match.index + match[0].length);
        const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
        seen.push({ word: match[0].replace(/[\\s\\u00A0\\u200B]/g, ''), lines: lines.size, where: parent.className || parent.tagName });
      }
    }
  }
}
return seen;
`;

test('Japanese compounds stay on one line in the about dialog and in the side panels and their messages at every width', { timeout: 240000 }, async () => {
  const seen = [];
  const look = async (place, selector) => {
    for (const s of await app.execute(COMPOUNDS, [selector])) seen.push({ place, ...s });
  };
  await startUp('ja');
  await app.execute("document.querySelector('.start-screen__button--tertiary, .start-screen [class*=about]').click()");
  await until("document.querySelector('.about-dialog') !== null");
  await app.still();
  await look('about dialog', '.about-dialog');
  await audit('about dialog in Japanese');
  await app.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
  await until("document.querySelector('.about-dialog') === null");
  await intoEditor();
  await add(1);
  // A logo that is no picture: the panel says it could not be read.
  await app.execute(`const input = document.querySelector('#qr-logo');
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(64).fill(7)], 'logo.png', { type: 'image/png' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));`);
  await until("[...document.querySelectorAll('.right-sidebar [role=alert]')].some((n) => n.textContent.includes('ロゴ'))");
  // Data past the capacity: the panel says it was cut.
  await app.execute(`const input = document.querySelector('#qr-data');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'a'.repeat(3000));
    input.dispatchEvent(new Event('input', { bubbles: true }));`);
  await until("[...document.querySelectorAll('.right-sidebar [role=alert]')].some((n) => n.textContent.includes('切り'))");
  await audit('QR code panel in Japanese');
  // Both side bars from their narrowest to their widest, by the keyboard on their resize bars.
  for (const [bar, narrower, wider] of [['.right-sidebar', KEY.right, '\uE012'], ['.left-sidebar', '\uE012', KEY.right]]) {
    await app.still(); // the panel's own focus move comes a frame after it shows
    await app.execute(`document.querySelector('${bar} .resize-handle-bar').focus()`);
    await ui.keys(...Array(40).fill([KEY.shift, narrower]));
    // At 150 px a phrase such as 読み込めませんでした is wider than the message's box itself and
    // must break somewhere; from 200 px on no compound may.
    for (let width = 150; width <= 500; width += 50) {
      await until(`Math.round(document.querySelector('${bar}').getBoundingClientRect().width) === ${width}`);
      if (width >= 200) await look(`${bar} at ${width} px`, bar);
      await ui.keys(...Array(5).fill([KEY.shift, wider]));
    }
  }
  assert.deepEqual(seen.filter((s) => s.lines !== 1), []);
  assert.deepEqual(found.map(({ screen, rule, target }) => `${screen}: ${rule} ${target}`), []);
  // The header's failure messages are English in every language, so 書き出せ and 読み込み中
  // (a label shown only while a file loads) are left to the unit table.
  const words = new Set(seen.map((s) => s.word));
  for (const word of ['切り詰めました', '読み込めませんでした', 'ご支援', 'QRコード']) assert.ok(words.has(word), `${word} was not shown: ${[...words]}`);
});

// The display's own pointer rests on Preview until its tooltip shows; the preview is then opened
// by a real click and by a real Enter (both through the toolkit, which hides a tooltip on
// either; WebDriver's own clicks and keys go round it and leave the tooltip standing).
// Follows the Japanese walk, on its editor.
test("the Preview button's tooltip leaves the preview's Refresh and Print buttons clear", { timeout: 120000 }, async () => {
  const preview = "[...document.querySelectorAll('.header-actions .button--warning')].at(-1)";
  await until(`${preview} && !${preview}.disabled`);
  for (const open of ['click', 'Enter']) {
    const before = screenWindows();
    const main = before.reduce((a, b) => (a.width * a.height >= b.width * b.height ? a : b));
    const c = await app.execute(`const r = ${preview}.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    execFileSync('xdotool', ['mousemove', String(Math.round(main.x + c.x)), String(Math.round(main.y + c.y + 8))]);
    const tooltip = await eventually(
      () => screenWindows().find((w) => !before.some((b) => b.id === w.id) && w.width < 700 && w.height < 200),
      3000,
      'the Preview button shows its tooltip',
    );
    if (open === 'click') {
      execFileSync('xdotool', ['click', '1']);
    } else {
      await app.execute(`${preview}.focus()`);
      execFileSync('xdotool', ['key', 'Return']);
    }
    await until("document.querySelector('.print-preview-actions .print-button') !== null");
    // A tooltip that stays, or comes back, over the buttons would show within this pause.
    await pause(500);
    const shown = screenWindows().filter((w) => !before.some((b) => b.id === w.id) && w.width < 700 && w.height < 200);
    const buttons = await app.execute(`return [...document.querySelectorAll('.print-preview-actions .refresh-button, .print-preview-actions .print-button')]
      .map((b) => { const r = b.getBoundingClientRect(); return { x: r.left + arguments[0], y: r.top + arguments[1], width: r.width, height: r.height }; });`, [main.x, main.y]);
    for (const w of shown) for (const b of buttons) assert.ok(!overlaps(w, b), `${open}: a tooltip ${JSON.stringify(w)} covers ${JSON.stringify(b)}`);
    await app.execute("document.querySelector('.print-preview-header .close-button').click()");
    await until("document.querySelector('.print-preview-dialog') === null");
    execFileSync('xdotool', ['mousemove', '5', String(Math.round(main.y + main.height - 5))]);
    await eventually(() => !screenWindows().some((w) => w.id === tooltip.id), 3000, 'the tooltip gone');
  }
});
