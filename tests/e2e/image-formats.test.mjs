// Pictures as the user places them in the real window: a phone photo with a recorded turn stands
// as taken at its turned size, and a TIFF, which the webview cannot show, shows through the
// native side's PNG preview at its own size.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { blankImage, encodePng } from './images.mjs';
import { answersFolder, closeEditor, openEditorWithAnswers } from './session.mjs';

const { work, answers } = answersFolder('pagemint-formats-');
let app;

// 120 x 60 stored pixels, red on the left half and blue on the right; written as a JPEG and a
// TIFF that record a quarter turn clockwise (orientation 6): 60 x 120 as seen.
function turnedFile(ext) {
  const stored = blankImage(120, 60, [255, 0, 0]);
  for (let y = 0; y < 60; y++) for (let x = 60; x < 120; x++) stored.data.set([0, 0, 255], (y * 120 + x) * 3);
  const png = path.join(work, 'stored.png');
  writeFileSync(png, encodePng(stored));
  const out = path.join(work, `turned.${ext}`);
  if (ext === 'tif') {
    execFileSync('convert', [png, '-orient', 'right-top', '-compress', 'none', out]);
    return readFileSync(out);
  }
  execFileSync('convert', [png, '-quality', '95', out]);
  return withExifOrientation(readFileSync(out), 6);
}

// The JPEG with an Exif block holding only the orientation tag, right after its start marker.
function withExifOrientation(jpeg, orientation) {
  const tiff = Buffer.alloc(26);
  tiff.write('II', 0, 'latin1');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(1, 8);
  tiff.writeUInt16LE(0x0112, 10);
  tiff.writeUInt16LE(3, 12);
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(orientation, 18);
  tiff.writeUInt32LE(0, 22);
  const head = Buffer.from([0xff, 0xe1, 0, 0, 0x45, 0x78, 0x69, 0x66, 0, 0]);
  head.writeUInt16BE(head.length - 2 + tiff.length, 2);
  return Buffer.concat([jpeg.subarray(0, 2), head, tiff, jpeg.subarray(2)]);
}

const until = (expression, timeoutMs = 30000) => app.until(expression, timeoutMs, async () => 'waiting for the pictures');

before(async () => {
  app = await openEditorWithAnswers(answers);
});
after(() => closeEditor(app, work));

test('turned photos and TIFF pictures show turned, at their size, on the canvas', async () => {
  const file = path.join(work, 'formats.json');
  const image = (bytes, x) => ({ id: `picture-${x}`, image_data_base64: bytes.toString('base64'), width: null, height: null, position: { x, y: 20 } });
  writeFileSync(
    file,
    JSON.stringify({
      version: '1.0',
      metadata: { description: 'formats' },
      template: {
        lineSpacing: 10,
        margins: { top: 20, bottom: 20, left: 20, right: 20 },
        lineStartOffset: 0,
        lineEndOffset: 0,
        textElements: [],
        imageElements: [image(turnedFile('jpg'), 10), image(turnedFile('tif'), 80)],
        qrCodeElements: [],
      },
    }),
  );
  writeFileSync(answers, `${JSON.stringify(file)}\n`);
  await app.execute(`[...document.querySelectorAll('.app-header button')].find((b) => b.textContent.trim() === 'Open Template').click()`);
  await until(`(() => {
    const confirm = document.querySelector('.confirmation-dialog-button--confirm');
    if (confirm) confirm.click();
    const pictures = [...document.querySelectorAll('.image-element img')];
    return pictures.length === 2 && pictures.every((img) => img.complete && img.naturalWidth > 0);
  })()`);
  const seen = await app.execute(`const canvas = document.querySelector('.canvas').getBoundingClientRect();
    const z = (canvas.width - 2) / 210;
    return [...document.querySelectorAll('.image-element')].map((box) => {
      const r = box.getBoundingClientRect();
      const img = box.querySelector('img');
      const probe = document.createElement('canvas');
      probe.width = img.naturalWidth;
      probe.height = img.naturalHeight;
      const g = probe.getContext('2d');
      g.drawImage(img, 0, 0);
      const top = g.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 4), 1, 1).data;
      return { width: r.width / z, height: r.height / z, natural: [img.naturalWidth, img.naturalHeight], top: [...top.slice(0, 3)] };
    });`);
  for (const [i, picture] of seen.entries()) {
    const name = ['the JPEG', 'the TIFF'][i];
    // 60 x 120 pixels at 96 per inch: 15.875 x 31.75 mm.
    assert.ok(Math.abs(picture.width - 15.875) < 0.3 && Math.abs(picture.height - 31.75) < 0.3, `${name} box ${JSON.stringify(picture)}`);
    assert.deepEqual(picture.natural, [60, 120], name);
    // Turned clockwise, the stored left (red) half is on top.
    assert.ok(picture.top[0] > 200 && picture.top[2] < 60, `${name} top ${picture.top}`);
  }
});
