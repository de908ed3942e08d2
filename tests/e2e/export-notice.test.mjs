// Characters no face prints vanish from the paper: before the save dialog opens, the export
// names them, element by element, in a dialog the user sees, and writes nothing unless told to
// go on.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { patient } from './driver.mjs';
import { closeEditor, startEditor } from './session.mjs';
import { clickHeaderButton as clickHeader } from './editorUi.mjs';

let work;
let answers;
let app;
let ui;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const answerNextDialog = (value) => writeFileSync(answers, `${JSON.stringify(value)}\n`);

const design = {
  version: '1.0',
  metadata: { description: 'emoji' },
  template: {
    lineSpacing: 10,
    margins: { top: 20, bottom: 20, left: 20, right: 20 },
    lineStartOffset: 0,
    lineEndOffset: 0,
    textElements: [
      { id: 'plain', text: 'Dear friend', font: 'Helvetica', font_size: 20, color: [0, 0, 0], position: { x: 10, y: 200 } },
      { id: 'party', text: 'Congratulations 🎉 well done', font: 'Lato', font_size: 20, color: [0, 0, 0], position: { x: 10, y: 180 } },
    ],
    imageElements: [],
    qrCodeElements: [],
    watermark: { text: 'HOT 🔥', font_size: 40, color: [200, 0, 0], opacity: 0.3, angle: 30 },
  },
};

const clickHeaderButton = (label) => clickHeader(app, label);

/** The open confirmation: its texts, and whether its middle is what the window shows on top. */
const dialog = () =>
  app.execute(`const d = document.querySelector('.confirmation-dialog');
    if (!d) return null;
    const r = d.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      title: d.querySelector('.confirmation-dialog-title').textContent,
      message: d.querySelector('.confirmation-dialog-message').textContent,
      buttons: [...d.querySelectorAll('button')].map((b) => b.textContent.trim()),
      onTop: d.contains(top),
      inView: r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= innerHeight,
    };`);

before(async () => {
  ({ work, answers, app, ui } = await startEditor('pagemint-export-notice-'));
  const file = join(work, 'emoji.json');
  writeFileSync(file, JSON.stringify(design));
  answerNextDialog(file);
  await ui.openTemplate();
  await app.until("document.querySelectorAll('.text-element').length === 2 && !!document.querySelector('.canvas-watermark')", patient(5000));
});
after(() => closeEditor(app, work));

test('an export that would lose characters names them first, and writes nothing on Cancel', async () => {
  const pdf = join(work, 'cancelled.pdf');
  answerNextDialog(pdf);
  await clickHeaderButton('Export PDF');
  await app.until("!!document.querySelector('.confirmation-dialog')", patient(5000));
  const shown = await dialog();
  assert.equal(shown.title, 'Characters missing from the PDF');
  assert.equal(
    shown.message,
    [
      'These characters cannot be printed and will be missing from the PDF:',
      'Text element 2 ("Congratulations 🎉 well done"): 🎉 (U+1F389)',
      'Watermark ("HOT 🔥"): 🔥 (U+1F525)',
      'Export anyway?',
    ].join('\n'),
  );
  assert.deepEqual(shown.buttons, ['Continue', 'Cancel']);
  assert.ok(shown.onTop && shown.inView, 'the notice is in view, above the editor');
  await app.execute("document.querySelector('.confirmation-dialog-button--cancel').click()");
  await app.until("!document.querySelector('.confirmation-dialog')", patient(5000));
  // Nothing asked for a file, so the answer is still unread and nothing was written.
  await sleep(patient(500));
  assert.equal(existsSync(pdf), false);
  assert.equal(readFileSync(answers, 'utf8').trim(), JSON.stringify(pdf));
  const messages = await app.execute("return [...document.querySelectorAll('.success-message, .error-message')].map((m) => m.textContent)");
  assert.ok(!messages.some((m) => /PDF|export/i.test(m)), `no export message: ${JSON.stringify(messages)}`);
});

test('Continue goes on to the save dialog and the export', async () => {
  const pdf = join(work, 'continued.pdf');
  answerNextDialog(pdf);
  await clickHeaderButton('Export PDF');
  await app.until("!!document.querySelector('.confirmation-dialog')", patient(5000));
  await app.execute("document.querySelector('.confirmation-dialog-button--confirm').click()");
  await app.until(
    "[...document.querySelectorAll('.success-message')].some((m) => m.textContent.includes('PDF exported successfully'))",
    patient(15000),
  );
  assert.equal(readFileSync(pdf).subarray(0, 5).toString('latin1'), '%PDF-');
});
