// Opening designs in the real window: the load message leaves the header's controls to their
// clicks at the smallest window the editor is laid out for, and a design of 5,000 texts of
// 10,000 characters each (a 50 MB file) opens, and opens in place of another such design,
// without holding the page's main thread.

import assert from 'node:assert/strict';
import { appendFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { patient } from './driver.mjs';
import { closeEditor, startEditor } from './session.mjs';
import { STALL_WATCH } from './stalls.mjs';
import { overlaps } from './windows.mjs';

const LOADED = 'Template loaded successfully!';
let app;
let ui;
let work;
let answers;
let files = 0;

before(async () => {
  ({ work, answers, app, ui } = await startEditor('pagemint-long-texts-'));
});
after(() => closeEditor(app, work));

const resize = (width, height) => app.request('POST', app.sessionRoute('/window/rect'), { x: 0, y: 0, width, height });

const text = (content, i) => ({
  text: content,
  font: 'Helvetica',
  font_size: 12,
  color: [0, 0, 0],
  position: { x: 10 + (i % 20) * 8, y: 30 + (Math.floor(i / 20) % 28) * 9 },
});

/** "Open Template" of a preset file of `textElements`, confirming the replace of the design on the canvas. */
async function openTexts(textElements, { replacing }) {
  const file = path.join(work, `design-${files++}.json`);
  writeFileSync(file, JSON.stringify({ version: '1.0', metadata: {}, template: { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, textElements } }));
  appendFileSync(answers, `${JSON.stringify(file)}\n`);
  await ui.openTemplate();
  if (replacing) {
    await ui.until("document.querySelector('.confirmation-dialog-button--confirm') !== null");
    await app.execute("document.querySelector('.confirmation-dialog-button--confirm').click()");
  }
}

const dismissMessages = () => app.execute("for (const b of document.querySelectorAll('.message-dismiss-button')) b.click()");

test('the load message at 1200 x 800 covers no control of the header or the canvas header, and the zoom slider takes a click', async () => {
  await resize(1200, 800);
  await ui.until('window.innerWidth === 1200');
  await openTexts([text('Dear reader', 0)], { replacing: false });
  await ui.until(`document.querySelector('.success-message')?.textContent.includes('${LOADED}')`, 30000);
  const covered = await app.execute(`const rect = (e) => { const b = e.getBoundingClientRect(); return { x: b.left, y: b.top, width: b.width, height: b.height } };
    const message = rect(document.querySelector('.success-message'));
    const controls = [...document.querySelectorAll('.app-header :is(button, select, input, [role=radio]), .canvas-header :is(button, select, input)')]
      .filter((e) => !e.closest('.header-messages'));
    return { message, covered: controls.filter((e) => { const r = rect(e); return r.width > 0 && (${overlaps})(r, message) }).map((e) => e.outerHTML.slice(0, 80)), count: controls.length }`);
  assert.ok(covered.count > 10, `only ${covered.count} controls found`);
  assert.deepEqual(covered.covered, [], `the message ${JSON.stringify(covered.message)} covers controls`);
  // Right after the open, while the message shows: the click reaches the slider (a click taken
  // by another element fails), and its keys move the zoom.
  await ui.click('.canvas-zoom-slider');
  await ui.keys('\uE011'); // Home
  await ui.until("document.querySelector('.zoom-label').textContent === 'Zoom: 50%'");
  assert.ok(await app.execute("return document.querySelector('.success-message') !== null"), 'the message left before the slider was tried');
  await ui.click('.zoom-reset');
});

test('5,000 texts of 10,000 characters open, and open in place of another such design, with no long stall', async (t) => {
  await resize(1600, 1000);
  await ui.until('window.innerWidth === 1600');
  for (const run of [1, 2]) {
    const texts = Array.from({ length: 5000 }, (_, i) => text(`${run}.${i} `.padEnd(10000, 'abcdefghij klmnopqrst '), i));
    await app.execute(STALL_WATCH);
    await openTexts(texts, { replacing: true });
    // Every text on the canvas, the last one drawn up to the page's edge.
    await ui.until(
      `document.querySelectorAll('.text-element').length === 5000 &&
        [...document.querySelectorAll('.text-element')].pop().textContent.startsWith('${run}.4999 abcdefghij')`,
      120000,
    );
    const watch = await app.execute('const w = window.__stallWatch; w.step = "done"; return w');
    t.diagnostic(`open ${run}: longest stall ${Math.round(watch.longest)} ms (${watch.kind})`);
    assert.ok(watch.longest < patient(500), `open ${run} held the page ${Math.round(watch.longest)} ms`);
    assert.equal(await app.execute("return document.querySelectorAll('.element-item').length"), 5000);
  }
  // Still an editor: a text is picked by a press on it.
  await dismissMessages();
  await ui.clickElement('.text-element[data-index="4999"]');
  await ui.until("document.querySelector('.text-element[data-index=\"4999\"]').classList.contains('selected')");
});
