// The editor in the real window with hand-made files and held keys: a preset whose logo is no
// list of bytes, or one of more elements or longer texts than the editor takes, is refused and
// the design stays; the QR panel follows undo; an edit that changes nothing is no step; a run of
// typed keys lands whole and is one step; a text cut at the page's right edge keeps its resize
// handle reachable.

import assert from 'node:assert/strict';
import { writeFileSync, appendFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { pause } from './driver.mjs';
import { KEY } from './editorUi.mjs';
import { closeEditor, startEditor } from './session.mjs';

let app;
let ui;
let work;
let answers;
let files = 0;

before(async () => {
  ({ work, answers, app, ui } = await startEditor('pagemint-faults-e2e-'));
});

after(() => closeEditor(app, work));

const records = () => app.execute('return window.__PGMNT_DESIGN_STATS__.records');
const value = (css) => app.execute('return document.querySelector(arguments[0]).value', [css]);

const text = (content, x, y = 200) => ({ text: content, font: 'Helvetica', font_size: 24, color: [0, 0, 0], position: { x, y } });
const qr = (options = {}) => ({
  type: 'qr',
  id: 'qr-one',
  options: {
    data: 'https://example.org/a',
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: [255, 255, 255],
    error_correction: 'M',
    shape: 'square',
    ...options,
  },
  position: { x: 100, y: 20 },
});

/** Opens a preset file through "Open Template", confirming the load when the design has elements. */
async function open(template) {
  const file = join(work, `preset-${files++}.json`);
  writeFileSync(
    file,
    JSON.stringify({ version: '1.0', template: { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, ...template }, metadata: {} }),
  );
  appendFileSync(answers, JSON.stringify(file) + '\n');
  // The load asks first exactly when the design on the page holds an element.
  const asks = await app.execute("return document.querySelector('.text-element, .qr-element, .image-element') !== null");
  await ui.openTemplate();
  if (asks) {
    await ui.until("document.querySelector('.confirmation-dialog-button--confirm') !== null");
    await app.execute("document.querySelector('.confirmation-dialog-button--confirm').click()");
  }
}

const bodyText = () => app.execute('return document.body.innerText');

test('a preset whose QR logo is a text or a list of non-bytes is refused, and the design on the page stays', async () => {
  await open({ textElements: [text('kept', 10)] });
  await ui.until("document.querySelectorAll('.text-element').length === 1");
  for (const logo of ['iVBORw0KGgo=', [137, 'P', 78], { 0: 137, length: 1 }]) {
    await open({ qrCodeElements: [qr({ logo_data: logo })] });
    await ui.until("document.body.innerText.includes('Invalid template preset file format')", 20000);
    assert.ok(!(await bodyText()).includes('Something went wrong'));
    assert.deepEqual(await app.execute("return [...document.querySelectorAll('.text-element')].map((n) => n.textContent)"), ['kept']);
    assert.equal(await app.execute("return document.querySelectorAll('.qr-element').length"), 0);
  }
  // Values the export refuses later load: a QR size off the editor's range and a spacing of 0.
  await open({ lineSpacing: 0, qrCodeElements: [qr({ size: 600 })], textElements: [text('kept', 10)] });
  await ui.until("document.querySelectorAll('.qr-element').length === 1");
  assert.ok(!(await bodyText()).includes('Something went wrong'));
  assert.equal(await app.execute("return document.querySelector('.template-lines').dataset.lineCount"), '0');
});

test('a preset of more elements than the editor bounds, or a text past the text limit, is refused, and the design stays', async () => {
  // 500 elements load, and the one text of 10,000 characters among them.
  const many = Array.from({ length: 499 }, (_, i) => text(`t${i}`, 10 + (i % 20) * 8, 30 + Math.floor(i / 20) * 9));
  await open({ textElements: [...many, text('a'.repeat(10000), 10, 280)] });
  await ui.until("document.querySelectorAll('.text-element').length === 500", 60000);
  await open({ textElements: [text('kept', 10)] });
  await ui.until("document.querySelectorAll('.text-element').length === 1", 60000);
  for (const template of [
    { textElements: Array.from({ length: 20000 }, (_, i) => text(`t${i}`, 10)) },
    { textElements: [text('a'.repeat(100000), 10)] },
    {
      qrCodeElements: [qr()],
      textElements: Array.from({ length: 4999 }, (_, i) => text(`t${i}`, 10)),
      imageElements: [{ image_data_base64: 'AQ==', position: { x: 0, y: 0 } }],
    },
  ]) {
    // The last refusal's message is gone first, so the next one is this file's.
    await ui.until("!document.body.innerText.includes('Invalid template preset file format')", 20000);
    await open(template);
    await ui.until("document.body.innerText.includes('Invalid template preset file format')", 20000);
    assert.ok(!(await bodyText()).includes('Something went wrong'));
    assert.deepEqual(await app.execute("return [...document.querySelectorAll('.text-element')].map((n) => n.textContent)"), ['kept']);
  }
});

test('the QR panel shows the undone look and does not store it again with the next change', async () => {
  await open({ qrCodeElements: [qr()] });
  await ui.until("document.querySelectorAll('.qr-element').length === 1 && document.querySelectorAll('.text-element').length === 0");
  await ui.clickElement('.qr-element');
  await ui.until("document.querySelector('#qr-corner-style') !== null");
  // The select's own list is a native pop-up; its value is set as a choice in it would set it.
  await app.execute(`const s = document.querySelector('#qr-corner-style');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'circle');
    s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await ui.until("document.querySelector('#qr-corner-style').value === 'circle'");
  await app.execute("const b = [...document.querySelectorAll('button')].find((n) => n.textContent.trim() === 'Opaque'); b.setAttribute('data-e2e', 'opaque');");
  await ui.click('button[data-e2e="opaque"]');
  await ui.until("document.querySelector('#qr-transparency').value === '0'");
  // A click on a slider would move it: the focus goes to the page instead.
  await app.execute("document.querySelector('.canvas').focus()");
  await ui.keys([KEY.control, 'z']);
  await ui.keys([KEY.control, 'z']);
  await ui.until("document.querySelector('#qr-corner-style').value === 'square'");
  assert.equal(await value('#qr-transparency'), '100');
  // A size change now keeps the undone values undone.
  const size = await value('#qr-size');
  await app.execute("document.querySelector('#qr-size').focus()");
  await ui.keys(KEY.right);
  await ui.until(`document.querySelector('#qr-size').value !== '${size}'`);
  // The new size's preview comes after the panel's 300 ms debounce: a look stored again would come with it.
  await pause(300);
  assert.equal(await value('#qr-corner-style'), 'square');
  assert.equal(await value('#qr-transparency'), '100');
});

test('a field left by Tab, or a key held past its limit, records no step', async () => {
  await open({ textElements: [text('steps', 10)] });
  await ui.until("document.querySelector('.text-element')?.textContent === 'steps'");
  await ui.clickElement('.text-element');
  await ui.until("document.querySelector('#text-size') !== null");
  await app.settle();
  const start = await records();
  await ui.click('#text-size');
  await ui.keys('\uE004'); // Tab
  await app.settle();
  assert.equal(await records(), start);
  // The size field stops at its largest value; more presses there change nothing.
  await ui.typeInto('#text-size', '72');
  await ui.until("document.querySelector('#text-size').value === '72'");
  await app.settle();
  const at72 = await records();
  await ui.click('#text-size');
  await ui.keys(...Array(10).fill(KEY.up));
  await app.settle();
  assert.equal(await value('#text-size'), '72');
  assert.equal(await records(), at72);
});

test('forty keys sent as fast as a held key repeats all land in the text, as one undo step', async () => {
  await open({ textElements: [text('', 10)] });
  await ui.until("document.querySelectorAll('.text-element').length === 1 && document.querySelector('.text-element__placeholder') !== null");
  await ui.clickElement('.text-element');
  await ui.until("document.querySelector('#text-content') !== null");
  await ui.click('#text-content');
  const start = await records();
  await ui.keys('k'.repeat(40), '\uE004');
  await ui.until("document.querySelector('.text-element').textContent === 'k'.repeat(40)");
  assert.equal(await value('#text-content'), 'k'.repeat(40));
  // Nothing typed went past the text into the field after it.
  assert.notEqual(await app.execute('return document.activeElement.id'), 'text-content');
  assert.ok(!String(await app.execute('return document.activeElement.value ?? ""')).includes('k'));
  assert.equal((await records()) - start, 1);
  await ui.click('#text-content');
  await ui.keys([KEY.control, 'z']);
  await ui.until("document.querySelector('#text-content').value === ''");
});

test("a text running past the page's right edge keeps its resize handle where it can be pressed", async () => {
  await open({ textElements: [text('A long line that runs well past the right edge of the page', 120)] });
  await ui.until("document.querySelector('.text-element')?.textContent.startsWith('A long line')");
  await ui.clickElement('.text-element');
  await ui.until("document.querySelector('.text-element .resize-handle') !== null");
  const hit = await app.execute(`const h = document.querySelector('.text-element .resize-handle').getBoundingClientRect();
    const page = document.querySelector('.canvas').getBoundingClientRect();
    const x = h.left + h.width / 2, y = h.top + h.height / 2;
    return { inside: x < page.right, handle: document.elementFromPoint(x, y)?.classList.contains('resize-handle') ?? false };`);
  assert.deepEqual(hit, { inside: true, handle: true });
  const before = await app.execute("return document.querySelector('.text-element').getBoundingClientRect().height");
  const at = await app.execute(`const h = document.querySelector('.text-element .resize-handle').getBoundingClientRect();
    return { x: h.left + h.width / 2, y: h.top + h.height / 2 };`);
  await ui.drag(at.x, at.y, 0, 40, 6);
  await ui.until(`document.querySelector('.text-element').getBoundingClientRect().height > ${before}`);
});
