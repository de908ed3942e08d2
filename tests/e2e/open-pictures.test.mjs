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

/** Saves the design on the page to `name` in the work folder; its template as read back. */
async function saveAs(name) {
  const saved = path.join(work, name);
  answerNextDialog(saved);
  await clickHeader('Save Template');
  await eventually(() => existsSync(saved) && statSync(saved).size > 0 && JSON.parse(readFileSync(saved, 'utf8')), 20000, 'the saved design');
  return JSON.parse(readFileSync(saved, 'utf8')).template;
}

/** Exports the design on the page to `name`; the pixel sizes of the images on its page. */
async function exportImageSizes(name) {
  const pdf = path.join(work, name);
  answerNextDialog(pdf);
  await clickHeader('Export PDF');
  await eventually(
    () => existsSync(pdf) && statSync(pdf).size > 0 && readFileSync(pdf).subarray(-64).toString('latin1').includes('%%EOF'),
    60000,
    'the exported PDF',
    200,
  );
  return execFileSync('pdfimages', ['-list', pdf])
    .toString()
    .trim()
    .split('\n')
    .slice(2)
    .map((line) => line.trim().split(/\s+/))
    .filter((cols) => cols[2] === 'image')
    .map((cols) => [Number(cols[3]), Number(cols[4])]);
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
  const again = await saveAs('saved.json');
  assert.deepEqual(
    again.imageElements.map((image) => Buffer.from(image.image_data_base64, 'base64').equals(photos[again.imageElements.indexOf(image)])),
    [true, true],
  );
  assert.deepEqual(again.qrCodeElements[0].options.logo_data, [...logo]);

  // On the paper: the QR code and both photos, the second at half the first's printed size.
  const sizes = await exportImageSizes('pictures.pdf');
  assert.equal(sizes.length, 3, JSON.stringify(sizes));
  // The code's picture is drawn at print density, at least three times its 200 px preview.
  const squares = sizes.filter(([w, h]) => w === h).map(([w]) => w).sort((a, b) => b - a);
  assert.ok(squares.length === 3 && squares[0] >= 600 && Math.abs(squares[2] * 2 - squares[1]) <= 2, JSON.stringify(sizes));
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

test('a large photo opens from its preview, and the saved file and the paper still get the photo itself', async () => {
  // A noisy 1800 x 1200 JPEG, made by the page's own encoder: large enough for the shell to keep
  // its bytes back while the canvas draws its preview.
  const jpegBase64 = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const canvas = document.createElement('canvas');
     canvas.width = 1800;
     canvas.height = 1200;
     const g = canvas.getContext('2d');
     const pixels = g.createImageData(1800, 1200);
     let s = 12345;
     for (let i = 0; i < pixels.data.length; i++) {
       s = (s * 1103515245 + 12345) >>> 0;
       pixels.data[i] = i % 4 === 3 ? 255 : (i >> 9) % 256 ^ (s >>> 26);
     }
     g.putImageData(pixels, 0, 0);
     canvas.toBlob((blob) => {
       const reader = new FileReader();
       reader.onload = () => done(String(reader.result).split(',')[1]);
       reader.readAsDataURL(blob);
     }, 'image/jpeg', 0.9);`,
    [],
    60000,
  );
  const jpeg = Buffer.from(jpegBase64, 'base64');
  assert.ok(jpeg.length > 256 * 1024, `the photo is ${jpeg.length} bytes`);
  const file = path.join(work, 'photo.json');
  const design = structuredClone(preset);
  design.template.imageElements = [{ image_data_base64: jpegBase64, width: 120, height: 80, position: { x: 20, y: 60 } }];
  writeFileSync(file, JSON.stringify(design));
  await openFile(file);
  await app.until(
    `(() => {
      const confirm = document.querySelector('.confirmation-dialog-button--confirm');
      if (confirm) confirm.click();
      const pictures = [...document.querySelectorAll('.image-element img')];
      return pictures.length === 1 && pictures[0].complete && pictures[0].naturalWidth > 0;
    })()`,
    30000,
    async () => 'waiting for the photo to be drawn',
  );

  // Saved and exported at once after the open: both wait for the photo's own bytes.
  const again = await saveAs('photo-saved.json');
  assert.ok(Buffer.from(again.imageElements[0].image_data_base64, 'base64').equals(jpeg), 'the saved photo is the file\'s');

  const images = await exportImageSizes('photo.pdf');
  // The photo decoded on the paper (its head alone would not decode), at its print size.
  assert.ok(images.some(([w, h]) => w !== 200 && Math.abs(w * 2 - h * 3) <= 3), JSON.stringify(images));

  // The canvas drew a preview just large enough for the photo's place: 120 mm at 2 px a
  // millimetre is 240 px, a 256 px step (more on a denser screen). Zoomed in twice as far, it
  // draws a copy of the photo itself, twice as large.
  const drawnWidth = "return document.querySelector('.image-element img').naturalWidth";
  const ratio = await app.execute('return window.devicePixelRatio || 1');
  const step = (px) => Math.ceil((px * ratio) / 128) * 128;
  assert.equal(await app.execute(drawnWidth), step(240));
  const setZoom = (zoom) =>
    app.execute(
      `const slider = document.querySelector('.canvas-zoom-slider');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(slider, arguments[0]);
       slider.dispatchEvent(new Event('input', { bubbles: true }));`,
      [zoom],
    );
  await setZoom(4);
  try {
    await app.until(`${drawnWidth.replace('return ', '')} === ${step(480)}`, 30000, async () => `drawn ${await app.execute(drawnWidth)} px wide`);
  } finally {
    await setZoom(2);
  }
});
