// A design with pictures opened as a user opens it, through the shell's reading of the file: the
// photos and the QR code's logo arrive byte for byte (the design saved again holds the very
// bytes of the file), the canvas draws them, and the export carries them to the paper. A file
// whose picture the page's decoder refuses is refused with the page's own words.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { eventually } from './driver.mjs';
import { noisyPng } from './images.mjs';
import { answersFolder, closeEditor, openEditorWithAnswers } from './session.mjs';

const { work, answers } = answersFolder('pagemint-open-pictures-');
const answerNextDialog = (value) => writeFileSync(answers, `${JSON.stringify(value)}\n`);
const clickHeader = (label) =>
  app.execute(`[...document.querySelectorAll('.app-header button')].find((b) => b.textContent.trim() === arguments[0]).click()`, [label]);

// One photo larger than a part of a large answer, one small; a logo written as numbers.
const photos = [noisyPng(700, 5), noisyPng(120, 6)];
const logo = noisyPng(40, 7);
const base64 = photos.map((p) => p.toString('base64'));
const preset = {
  version: '1.0',
  metadata: { created: '2026-01-01T00:00:00.000Z' },
  template: {
    lineSpacing: 10,
    margins: { top: 20, bottom: 20, left: 20, right: 20 },
    textElements: [{ text: 'Dear reader', font: 'Helvetica', font_size: 14, color: [0, 0, 0], position: { x: 20, y: 250 } }],
    qrCodeElements: [
      {
        type: 'qr',
        id: 'qr-logo',
        options: {
          data: 'https://example.org/a',
          size: 200,
          foreground_color: [0, 0, 0],
          background_color: [255, 255, 255],
          error_correction: 'H',
          shape: 'square',
          logo_data: [...logo],
          logo_size_ratio: 0.2,
        },
        position: { x: 150, y: 20 },
      },
    ],
    imageElements: [
      { image_data_base64: base64[0], width: 60, height: 60, position: { x: 10, y: 100 } },
      // Blanks inside the Base64 text, as a hand-made file may have them.
      { image_data_base64: base64[1].replace(/(.{76})/g, '$1 '), width: 30, height: 30, position: { x: 90, y: 100 } },
    ],
  },
};

let app;
before(async () => {
  app = await openEditorWithAnswers(answers);
});
after(() => closeEditor(app, work));

async function openFile(file) {
  answerNextDialog(file);
  await clickHeader('Open Template');
}

test('pictures and logos opened with a design arrive whole, are drawn, saved as they were and exported', async () => {
  const file = path.join(work, 'pictures.json');
  writeFileSync(file, JSON.stringify(preset));
  await openFile(file);
  await app.until(
    `(() => {
      const pictures = [...document.querySelectorAll('.image-element img')];
      return pictures.length === 2 && pictures.every((img) => img.complete && img.naturalWidth > 0) &&
        document.querySelector('.qr-element img') !== null && document.querySelectorAll('.text-element').length === 1;
    })()`,
    30000,
    async () => 'waiting for the design to be drawn',
  );

  // Saved again, the design holds the file's bytes: each picture's and the logo's.
  const saved = path.join(work, 'saved.json');
  answerNextDialog(saved);
  await clickHeader('Save Template');
  await eventually(() => existsSync(saved) && statSync(saved).size > 0 && JSON.parse(readFileSync(saved, 'utf8')), 20000, 'the saved design');
  const again = JSON.parse(readFileSync(saved, 'utf8')).template;
  assert.deepEqual(
    again.imageElements.map((image) => Buffer.from(image.image_data_base64, 'base64').equals(photos[again.imageElements.indexOf(image)])),
    [true, true],
  );
  assert.deepEqual(again.qrCodeElements[0].options.logo_data, [...logo]);

  // On the paper: the QR code and both photos, the second at half the first's printed size.
  const pdf = path.join(work, 'pictures.pdf');
  answerNextDialog(pdf);
  await clickHeader('Export PDF');
  await eventually(
    () => existsSync(pdf) && statSync(pdf).size > 0 && readFileSync(pdf).subarray(-64).toString('latin1').includes('%%EOF'),
    60000,
    'the exported PDF',
    200,
  );
  const sizes = execFileSync('pdfimages', ['-list', pdf])
    .toString()
    .trim()
    .split('\n')
    .slice(2)
    .map((line) => line.trim().split(/\s+/))
    .filter((cols) => cols[2] === 'image')
    .map((cols) => [Number(cols[3]), Number(cols[4])]);
  assert.equal(sizes.length, 3, JSON.stringify(sizes));
  const squares = sizes.filter(([w, h]) => w === h).map(([w]) => w).sort((a, b) => b - a);
  assert.ok(squares.length === 3 && Math.abs(squares.at(-1) * 2 - squares.find((w) => w !== 200)) <= 2, JSON.stringify(sizes));
});

test('a picture the page cannot decode is refused in its words, and the design on the page stays', async () => {
  const file = path.join(work, 'broken.json');
  const broken = structuredClone(preset);
  broken.template.textElements = [];
  broken.template.imageElements = [{ image_data_base64: 'AQ!=', position: { x: 0, y: 0 } }];
  writeFileSync(file, JSON.stringify(broken));
  await openFile(file);
  const message = 'Invalid preset: image element at index 0 has invalid base64 image data: Invalid Base64 character "!" at position 2';
  await app.until(
    `(() => {
      const confirm = document.querySelector('.confirmation-dialog-button--confirm');
      if (confirm) confirm.click();
      return document.body.innerText.includes(${JSON.stringify(message)});
    })()`,
    20000,
    async () => `the page says: ${(await app.execute('return document.body.innerText')).slice(0, 400)}`,
  );
  assert.equal(await app.execute("return document.querySelectorAll('.image-element').length"), 2);
  assert.ok(!(await app.execute('return document.body.innerText')).includes('Something went wrong'));
});
