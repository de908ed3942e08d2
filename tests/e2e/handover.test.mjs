// A design's photos reach the shell when they enter the design, not when it is exported: the
// preset is opened as a user does, its photos are handed over in the background, and the export
// that follows names them, its request a few hundred bytes. The PDF still carries both photos.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { eventually } from './driver.mjs';
import { noisyPng } from './images.mjs';
import { answersFolder, closeEditor, openEditorWithAnswers } from './session.mjs';

const { work, answers } = answersFolder('pagemint-handover-');
const answerNextDialog = (value) => writeFileSync(answers, `${JSON.stringify(value)}\n`);

const photos = [noisyPng(300, 1), noisyPng(300, 2)];
const preset = {
  version: '1.0',
  metadata: { description: 'photos' },
  template: {
    lineSpacing: 10,
    margins: { top: 20, bottom: 20, left: 20, right: 20 },
    lineStartOffset: 0,
    lineEndOffset: 0,
    textElements: [],
    qrCodeElements: [],
    imageElements: photos.map((png, i) => ({
      id: `photo-${i}`,
      image_data_base64: png.toString('base64'),
      width: 60,
      height: 60,
      position: { x: 10 + i * 80, y: 100 },
    })),
    watermark: null,
  },
};

let app;
const logText = () => app.log.join('');

before(async () => {
  app = await openEditorWithAnswers(answers, { PAGEMINT_LOG: 'pagemint::shell=debug,info' });
});
after(() => closeEditor(app, work));

test('photos opened with a design are handed over at once, and the export names them', async () => {
  const file = path.join(work, 'photos.json');
  writeFileSync(file, JSON.stringify(preset));
  answerNextDialog(file);
  await app.execute(`[...document.querySelectorAll('.app-header button')].find((b) => b.textContent.trim() === 'Open Template').click()`);
  await app.until("document.querySelectorAll('.canvas-element.image-element').length === 2", 30000);

  // Both photos go to the shell by themselves, before anything is exported.
  const kept = () => [...logText().matchAll(/Bytes kept bytes=(\d+) blobs=(\d+)/g)].map((m) => Number(m[2]));
  await eventually(() => kept().reduce((a, b) => a + b, 0) >= 2, 20000, 'both photos handed over').catch(() => {});
  assert.equal(kept().reduce((a, b) => a + b, 0), 2, `both photos handed over; the log:\n${logText().split('\n').filter((l) => /shell/.test(l)).slice(-15).join('\n')}`);

  const pdf = path.join(work, 'photos.pdf');
  answerNextDialog(pdf);
  await app.execute(`[...document.querySelectorAll('.app-header button')].find((b) => b.textContent.trim() === 'Export PDF').click()`);
  // Written to its end: the file's last bytes hold the end-of-file marker.
  await eventually(
    () => existsSync(pdf) && statSync(pdf).size > 0 && readFileSync(pdf).subarray(-64).toString('latin1').includes('%%EOF'),
    60000,
    'the exported PDF',
    200,
  );
  const read = await eventually(
    () => [...logText().matchAll(/Invoke body read command=generate_pdf bytes=(\d+) blobs=(\d+)/g)].pop(),
    10000,
    'the export reaching the shell',
  ).catch(() => undefined);
  assert.ok(read, 'the export reached the shell');
  const photoBytes = photos.reduce((a, p) => a + p.length, 0);
  assert.equal(Number(read[2]), 2, 'the export names both photos');
  assert.ok(Number(read[1]) < 4096, `the export's request is ${read[1]} bytes; the photos are ${photoBytes}`);

  // Both photos are on the page, whole.
  const list = execFileSync('pdfimages', ['-list', pdf]).toString().trim().split('\n').slice(2);
  assert.equal(list.filter((l) => / image /.test(l)).length, 2, list.join('\n'));
  assert.ok(readFileSync(pdf).length > 100000);
});
