// The editor's design state in the real window: quick typing in the panels' number fields lands
// once and leaves the page quiet, arrow keys move an element picked on the page, the fields show
// readable numbers, and a file whose elements share an id loads as separate elements.

import assert from 'node:assert/strict';
import { writeFileSync, appendFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { KEY } from './editorUi.mjs';
import { closeEditor, startEditor } from './session.mjs';

let app;
let ui;
let work;
let answers;

before(async () => {
  ({ work, answers, app, ui } = await startEditor('pagemint-state-e2e-'));
});

after(() => closeEditor(app, work));

const value = (css) => app.execute('return document.querySelector(arguments[0]).value', [css]);
const text = (css) => app.execute('return document.querySelector(arguments[0]).textContent', [css]);
const style = (css, name) =>
  app.execute('return getComputedStyle(document.querySelector(arguments[0])).getPropertyValue(arguments[1])', [css, name]);
const px = async (css, name) => parseFloat(await style(css, name));

/** Nothing renders and nothing is recorded for a second once the page has settled. */
async function assertQuiet(what) {
  await app.settle();
  const { before: start, after: end, mutations } = await ui.quietFor(1000);
  assert.deepEqual(end, start, `${what}: the design changed while idle`);
  assert.equal(mutations, 0, `${what}: the page kept changing while idle`);
}

test('a fast "2", "4" in the watermark size gives 24 on the page and in the field, then quiet', async () => {
  await ui.click('#watermark-enabled');
  await ui.until("document.querySelector('.canvas-watermark') !== null");
  const at48 = await px('.canvas-watermark', 'font-size');
  const records = (await app.execute('return window.__PGMNT_DESIGN_STATS__.records')) ?? 0;
  await ui.typeInto('#watermark-font-size', '24');
  await ui.until(`document.querySelector('#watermark-font-size').value === '24'`);
  await assertQuiet('watermark size');
  assert.equal(await value('#watermark-font-size'), '24');
  assert.match(await text('label[for="watermark-font-size"]'), /24pt/);
  assert.ok(Math.abs((await px('.canvas-watermark', 'font-size')) - (at48 * 24) / 48) < 0.5);
  // "2" (raised to 12) and "24": two steps, no more.
  assert.equal(await app.execute('return window.__PGMNT_DESIGN_STATS__.records'), records + 2);
  assert.equal(await app.execute("return document.querySelector('#watermark-enabled').checked"), true);
});

test('the other number fields of the panels take fast typing once and stay quiet', async () => {
  await ui.click('.element-palette .element-button:nth-child(2)');
  // A new element puts the focus on its main field a frame later; wait for it before typing.
  await ui.until("document.activeElement === document.querySelector('#text-content')");
  const cases = [
    {
      field: '#watermark-opacity',
      typed: '0.55',
      shows: '0.55',
      check: async () => {
        assert.match(await text('label[for="watermark-opacity"]'), /55%/);
        // The page prints the watermark's grey see-through by its opacity, and the canvas shows that.
        const [r] = (await style('.canvas-watermark__text', 'color')).match(/\d+/g).map(Number);
        assert.equal(r, 128, `watermark colour ${r}`);
        assert.equal(await style('.canvas-watermark__text', 'opacity'), '0.55');
      },
    },
    {
      field: '#text-size',
      typed: '36',
      enter: true,
      shows: '36',
      check: async () => assert.match(await text('label[for="text-size"]'), /\(36pt\)/),
    },
    { field: '#position-x', typed: '42', enter: true, shows: '42' },
    { field: '#position-y', typed: '33.3', enter: true, shows: '33.3' },
  ];
  for (const c of cases) {
    const textBox = await app.execute(
      "const r = document.querySelector('.text-element').getBoundingClientRect(); return [r.left, r.bottom, r.height]",
    );
    await ui.typeInto(c.field, c.typed, ...(c.enter ? [KEY.enter] : []));
    await ui.until(`document.querySelector(${JSON.stringify(c.field)}).value === ${JSON.stringify(c.shows)}`);
    await assertQuiet(c.field);
    assert.equal(await value(c.field), c.shows, c.field);
    if (c.check) await c.check();
    if (c.field === '#text-size') {
      // The canvas lays text out large and scales it, so its drawn height tells the size.
      const height = await app.execute("return document.querySelector('.text-element').getBoundingClientRect().height");
      assert.ok(Math.abs(height / textBox[2] - 36 / 24) < 0.05, `canvas text height ${height} from ${textBox[2]}`);
    }
  }
  // The page follows the position fields: the text's left edge and baseline at x 42 mm, y 33.3 mm
  // from the margin area's corner (the anchor's strut ends on the baseline).
  const place = await app.execute(`const area = document.querySelector('.margin-area').getBoundingClientRect();
    const el = document.querySelector('.text-element').getBoundingClientRect();
    const baseline = document.querySelector('.text-anchor__strut').getBoundingClientRect().bottom;
    const mm = area.width / (210 - 40);
    return [(el.left - area.left) / mm, (area.bottom - baseline) / mm];`);
  assert.ok(Math.abs(place[0] - 42) < 0.6 && Math.abs(place[1] - 33.3) < 0.6, `text at ${place}`);
});

test('arrows move an element picked on the page; keys typed in a panel field stay in it', async () => {
  await ui.clickElement('.text-element');
  const x0 = Number(await value('#position-x'));
  await ui.keys(KEY.right, KEY.right, KEY.up);
  await ui.until(`Number(document.querySelector('#position-x').value) === ${x0 + 2}`);
  assert.equal(await app.execute('return document.activeElement.closest(".canvas") !== null'), true);

  // The same for a QR code, which used to give its focus to the panel's data field.
  await ui.click('.element-palette .element-button:nth-child(1)');
  await ui.until("document.querySelector('.qr-element') !== null");
  await ui.click('.element-palette .element-button:nth-child(1)'); // deselect, then pick on the page
  await ui.clickElement('.qr-element');
  await ui.until("document.querySelector('#qr-size') !== null");
  const before = await ui.centre('.qr-element');
  await ui.keys(KEY.right, KEY.right, KEY.right);
  await ui.until(`(() => { const r = document.querySelector('.qr-element').getBoundingClientRect(); return r.left + r.width / 2 > ${before.x + 3}; })()`);
  const after = await ui.centre('.qr-element');
  assert.ok(after.x > before.x + 3, `moved from ${before.x} to ${after.x}`);

  // In the QR data field the keys are the field's.
  const moved = await ui.centre('.qr-element');
  await ui.click('#qr-data');
  await ui.keys('ab', KEY.left, KEY.left);
  await ui.until("document.querySelector('#qr-data').value === 'ab'");
  assert.deepEqual(await ui.centre('.qr-element'), moved);
});

test('after a drag the Y field shows a rounded value', async () => {
  await ui.clickElement('.text-element');
  await ui.until("document.querySelector('#position-y') !== null");
  const start = await app.execute("const r = document.querySelector('.text-element').getBoundingClientRect(); return { x: r.left + 4, y: r.top + r.height / 2 }");
  const before = await value('#position-y');
  await ui.drag(start.x, start.y, 37, 23);
  await ui.until(`document.querySelector('#position-y').value !== ${JSON.stringify(before)}`);
  const y = await value('#position-y');
  assert.match(y, /^\d+(\.\d)?$/);
  assert.match(await value('#position-x'), /^\d+(\.\d)?$/);
});

test('after a handle resize the QR size label and slider agree', async () => {
  await ui.clickElement('.qr-element');
  await ui.until("document.querySelector('.qr-element .resize-handle') !== null && document.querySelector('#qr-size') !== null");
  const handle = await ui.centre('.qr-element .resize-handle');
  await ui.drag(handle.x, handle.y, 13, 4, 4);
  await ui.until("!/Size: 200px/.test(document.querySelector('label[for=qr-size]').textContent)");
  const label = await text('label[for="qr-size"]');
  const slider = await value('#qr-size');
  assert.equal(label.match(/(\d+)px/)?.[1], slider);
  assert.notEqual(Number(slider) % 10, 0, `the resize should leave the slider's grid: ${slider}`);
});

test('a file whose two texts share the id "dup" loads them apart: deleting one deletes only it', async () => {
  const element = (words, x) => ({
    type: 'text',
    id: 'dup',
    text: words,
    font: 'Helvetica',
    font_size: 24,
    color: [0, 0, 0],
    position: { x, y: 100 },
  });
  const file = join(work, 'dup.json');
  writeFileSync(
    file,
    JSON.stringify({
      version: '1.0',
      template: {
        lineSpacing: 10,
        margins: { top: 20, bottom: 20, left: 20, right: 20 },
        textElements: [element('first', 10), element('second', 90)],
      },
      metadata: { created: '2026-01-01T00:00:00.000Z' },
    }),
  );
  appendFileSync(answers, JSON.stringify(file) + '\n');
  await ui.openTemplate();
  await ui.until("document.querySelector('.confirmation-dialog-button--confirm') !== null");
  await ui.click('.confirmation-dialog-button--confirm'); // the design has elements: "Load"
  await ui.until("document.querySelectorAll('.text-element').length === 2");
  await ui.clickElement('.text-element');
  await ui.keys(KEY.delete);
  await ui.until("document.querySelector('.confirmation-dialog-button--confirm') !== null");
  await ui.click('.confirmation-dialog-button--confirm');
  await ui.until("document.querySelectorAll('.text-element').length === 1");
  assert.deepEqual(
    await app.execute("return [...document.querySelectorAll('.text-element')].map((n) => n.textContent)"),
    ['second'],
  );
});
