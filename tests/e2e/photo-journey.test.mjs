// One design with eight large photos taken the whole way a user takes it, in the real window:
// opened through "Open Template", every picture drawn, a photo dragged and resized, zoomed out,
// in, scrolled and reset with the page in view each time, shown in the print preview, printed to
// a file, exported, saved and opened again. The page's main thread never stalls for long
// meanwhile, the preview included.

import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';

import { eventually, patient } from './driver.mjs';
import { EditorUi } from './editorUi.mjs';
import { encodePng } from './images.mjs';
import { answersFolder, closeEditor, openEditorWithAnswers } from './session.mjs';
import { STALL_WATCH as WATCH_MAIN_THREAD } from './stalls.mjs';

const run = promisify(execFile);
const { work, answers } = answersFolder('pagemint-photo-journey-');
const printed = path.join(work, 'printed.pdf');
const answerNextDialog = (value) => writeFileSync(answers, `${JSON.stringify(value)}\n`);
const STALL_LIMIT_MS = patient(500);

/** A noisy photo as a JPEG, through a raw PPM of a gradient with `amplitude` of noise. */
async function photo(name, width, height, amplitude) {
  const noise = randomBytes(width * height * 3);
  const pixels = Buffer.alloc(width * height * 3);
  for (let y = 0, i = 0; y < height; y++) {
    for (let x = 0; x < width; x++, i += 3) {
      pixels[i] = ((x * 200) / width + (noise[i] % amplitude)) | 0;
      pixels[i + 1] = ((y * 200) / height + (noise[i + 1] % amplitude)) | 0;
      pixels[i + 2] = 90 + (noise[i + 2] % amplitude);
    }
  }
  const ppm = path.join(work, `${name}.ppm`);
  const jpeg = path.join(work, `${name}.jpg`);
  writeFileSync(ppm, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), pixels]));
  await run('convert', [ppm, '-quality', '90', jpeg]);
  return readFileSync(jpeg);
}

/** A 3000 x 2000 bar chart: white, a frame, coloured bars and grid lines. */
function chart() {
  const [width, height] = [3000, 2000];
  const data = Buffer.alloc(width * height * 3, 255);
  const fill = (x0, y0, x1, y1, rgb) => {
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) data.set(rgb, (y * width + x) * 3);
  };
  for (let y = 200; y < 1900; y += 150) fill(150, y, 2900, y + 3, [200, 200, 200]);
  const colours = [[220, 60, 60], [60, 140, 220], [60, 180, 90], [230, 170, 40]];
  for (let k = 0; k < 12; k++) fill(250 + k * 220, 1900 - 120 * (k + 2), 400 + k * 220, 1900, colours[k % 4]);
  fill(150, 1900, 2900, 1908, [0, 0, 0]);
  fill(150, 150, 158, 1908, [0, 0, 0]);
  return encodePng({ width, height, data });
}

// Where each picture goes (mm) and the size the design gives it; a null size is its own.
const PLACES = [
  { x: 5, y: 205, width: 60, height: 45 },
  { x: 70, y: 205, width: 60, height: 45 },
  { x: 5, y: 158, width: 60, height: 45 },
  { x: 70, y: 158, width: 60, height: 45 },
  { x: 0, y: 0, width: null, height: null },
  { x: 135, y: 205, width: 30, height: null },
  { x: 135, y: 170, width: 30, height: null },
  { x: 135, y: 115, width: 30, height: null },
];
const MOVED = 3;

let app;
let ui;
let pictures;
let presetFile;

before(async () => {
  // Four 4000 x 3000 photos of 6 MB or more, the chart as PNG and as JPEG, two smaller photos.
  const png = chart();
  writeFileSync(path.join(work, 'chart.png'), png);
  const chartJpeg = run('convert', [path.join(work, 'chart.png'), '-quality', '92', path.join(work, 'chart.jpg')]).then(() =>
    readFileSync(path.join(work, 'chart.jpg')),
  );
  const made = await Promise.all([
    photo('a', 4000, 3000, 40),
    photo('b', 4000, 3000, 40),
    photo('c', 4000, 3000, 40),
    photo('d', 4000, 3000, 40),
    Promise.resolve(png),
    chartJpeg,
    photo('e', 3000, 2000, 30),
    photo('f', 3000, 2000, 30),
  ]);
  pictures = made;
  for (const big of made.slice(0, 4)) assert.ok(big.length >= 6 << 20, `a photo of ${big.length} bytes`);
  const preset = {
    version: '1.0',
    metadata: { created: '2026-01-01T00:00:00.000Z' },
    template: {
      lineSpacing: 10,
      margins: { top: 20, bottom: 20, left: 20, right: 20 },
      textElements: [{ text: 'Holiday letter', font: 'Helvetica', font_size: 14, color: [0, 0, 0], position: { x: 5, y: 125 } }],
      imageElements: made.map((bytes, i) => ({
        image_data_base64: bytes.toString('base64'),
        width: PLACES[i].width,
        height: PLACES[i].height,
        position: { x: PLACES[i].x, y: PLACES[i].y },
      })),
    },
  };
  presetFile = path.join(work, 'photos.json');
  writeFileSync(presetFile, JSON.stringify(preset));
  app = await openEditorWithAnswers(answers, { PAGEMINT_TEST_PRINT_TO: printed });
  ui = new EditorUi(app);
  // The screen's size: the header is one row, and the load message leaves the zoom slider free.
  await app.request('POST', app.sessionRoute('/window/rect'), { x: 0, y: 0, width: 1600, height: 1000 });
});
after(() => closeEditor(app, work));

const STALL_WATCH = `${WATCH_MAIN_THREAD}
  // Any "IMG" placeholder shown while the pictures load.
  w.placeholders = 0;
  new MutationObserver(() => { if (document.querySelector('.image-placeholder')) w.placeholders++; })
    .observe(document.body, { subtree: true, childList: true });
`;
const step = (name) => app.execute('window.__stallWatch.step = arguments[0]', [name]);

const clickButton = async (label) => {
  await app.execute(
    `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]).setAttribute('data-e2e', arguments[0])`,
    [label],
  );
  await ui.click(`button[data-e2e="${label}"]`);
};

/** Every picture on the canvas decoded as an image with pixels (true), one broken (its name), or not yet (false). */
const PICTURES_DRAWN = `const done = arguments[arguments.length - 1];
  (async () => {
    const imgs = [...document.querySelectorAll('.image-element img')];
    if (imgs.length !== arguments[0] || document.querySelectorAll('.image-element').length !== arguments[0]) return false;
    for (const img of imgs) {
      if (!img.complete) return false;
      if (img.naturalWidth === 0) return 'broken: ' + img.getAttribute('alt');
      // Decoded for drawing, not only loaded; a source swapped meanwhile is looked at again.
      if (!(await img.decode().then(() => true, () => false))) return false;
    }
    return true;
  })().then(done, (e) => done(String(e)));`;

async function picturesDrawn(what) {
  const state = await eventually(() => app.executeAsync(PICTURES_DRAWN, [PLACES.length]), 60000, what, 200);
  assert.equal(state, true, what);
}

/** The page's box and the wrapper's visible box, with the wrapper's scroll state. */
const pageView = () =>
  app.execute(`const w = document.querySelector('.canvas-wrapper').getBoundingClientRect();
    const p = document.querySelector('.canvas').getBoundingClientRect();
    const s = document.querySelector('.canvas-wrapper');
    return { w: { top: w.top, bottom: w.bottom, left: w.left, right: w.right }, p: { top: p.top, bottom: p.bottom, left: p.left, right: p.right, width: p.width },
      scrollTop: s.scrollTop, maxTop: s.scrollHeight - s.clientHeight, label: document.querySelector('.zoom-label').textContent };`);

function assertPageInView(view, what) {
  // Some of the page is seen, and the wrapper holds no offset past what it can scroll.
  const seenHeight = Math.min(view.p.bottom, view.w.bottom) - Math.max(view.p.top, view.w.top);
  const seenWidth = Math.min(view.p.right, view.w.right) - Math.max(view.p.left, view.w.left);
  assert.ok(seenHeight > 100 && seenWidth > 50, `${what}: the page is out of view: ${JSON.stringify(view)}`);
  assert.ok(view.scrollTop <= Math.max(0, view.maxTop) + 1, `${what}: scrolled past the end: ${JSON.stringify(view)}`);
}

const zoomIs = (percent) => ui.until(`document.querySelector('.zoom-label').textContent === 'Zoom: ${percent}%'`);

async function savedTemplate(name) {
  const file = path.join(work, name);
  answerNextDialog(file);
  await clickButton('Save Template');
  await eventually(
    () => {
      if (!existsSync(file) || statSync(file).size === 0) return false;
      try {
        return JSON.parse(readFileSync(file, 'utf8'));
      } catch {
        return false;
      }
    },
    30000,
    `the saved ${name}`,
    200,
  );
  return { file, preset: JSON.parse(readFileSync(file, 'utf8')) };
}

function pdfImages(file) {
  return execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .slice(2)
    .map((line) => line.trim().split(/\s+/))
    .filter((cols) => cols[2] === 'image')
    .map((cols) => ({ width: Number(cols[3]), height: Number(cols[4]) }));
}

test('a design of eight large photos: open, draw, edit, zoom, preview, print, export, save and open again', async (t) => {
  await app.execute(STALL_WATCH);
  const started = Date.now();

  // Open Template; the load message does not keep the zoom slider from its clicks.
  await step('open');
  answerNextDialog(presetFile);
  await clickButton('Open Template');
  await ui.until("document.body.innerText.includes('Template loaded successfully!')", 60000);
  // The message lies clear of the zoom slider, which takes its own clicks meanwhile.
  const slider = await app.execute(`const s = document.querySelector('.canvas-zoom-slider').getBoundingClientRect();
    const box = document.querySelector('.header-messages .success-message').getBoundingClientRect();
    return { hit: document.elementFromPoint(s.left + s.width / 2, s.top + s.height / 2)?.className, below: box.top >= s.bottom };`);
  assert.ok(slider.hit === 'canvas-zoom-slider' && slider.below, `the load message covers the zoom slider: ${JSON.stringify(slider)}`);
  await step('zoom 0.5');
  await ui.click('.canvas-zoom-slider');
  await ui.keys('\uE011'); // Home
  await zoomIs(50);
  assertPageInView(await pageView(), 'at 50 %');

  await step('pictures');
  await picturesDrawn('every picture drawn');
  t.diagnostic(`opened and drawn in ${Date.now() - started} ms`);
  assert.equal(await app.execute('return window.__stallWatch.placeholders'), 0, 'an "IMG" placeholder was shown for a picture with bytes');

  // 400 %, scrolled down with the wheel, then Reset: the page stays in view each time.
  await step('zoom 4');
  await ui.click('.canvas-zoom-slider');
  await ui.keys('\uE010'); // End
  await zoomIs(400);
  assertPageInView(await pageView(), 'at 400 %');
  const wrapper = await ui.centre('.canvas-wrapper');
  // Wheel turns over the page; a driver without wheel input scrolls the wrapper as they would.
  const ticks = Array.from({ length: 12 }, () => ({
    type: 'scroll', x: Math.round(wrapper.x), y: Math.round(wrapper.y), deltaX: 0, deltaY: 200, duration: 16, origin: 'viewport',
  }));
  const wheeled = await app
    .request('POST', app.sessionRoute('/actions'), { actions: [{ type: 'wheel', id: 'wheel', actions: ticks }] })
    .then(() => app.request('DELETE', app.sessionRoute('/actions')))
    .then(() => true, () => false);
  const wheelScrolled = wheeled && (await eventually(async () => (await pageView()).scrollTop >= 200, 300, 'the wheel scroll').catch(() => false));
  if (!wheelScrolled) {
    t.diagnostic(`wheel input ${wheeled ? 'scrolled too little' : 'refused'}: scrolled by script`);
    await app.execute("document.querySelector('.canvas-wrapper').scrollBy(0, 2400)");
  }
  await eventually(async () => (await pageView()).scrollTop > 200, 5000, 'the canvas scrolled down');
  assertPageInView(await pageView(), 'scrolled at 400 %');
  await step('zoom reset');
  await ui.click('.zoom-reset');
  await zoomIs(200);
  await eventually(async () => {
    const view = await pageView();
    assertPageInView(view, 'after Reset');
    return true;
  }, 2000, 'the page in view after Reset');

  // A photo dragged and then resized by its handle.
  await step('drag');
  const moved = `.image-element[data-index="${MOVED}"]`;
  const before = await ui.centre(moved);
  await ui.drag(before.x, before.y, 40, 30, 10);
  const afterDrag = await ui.centre(moved);
  assert.ok(Math.abs(afterDrag.x - before.x - 40) <= 2 && Math.abs(afterDrag.y - before.y - 30) <= 2, JSON.stringify({ before, afterDrag }));
  await step('resize');
  await ui.until(`document.querySelector('${moved} .resize-handle') !== null`);
  const handle = await ui.centre(`${moved} .resize-handle`);
  const sized = await app.execute(`return document.querySelector(arguments[0]).getBoundingClientRect().width`, [moved]);
  await ui.drag(handle.x, handle.y, 30, 0, 10);
  const resized = await app.execute(`return document.querySelector(arguments[0]).getBoundingClientRect().width`, [moved]);
  assert.ok(Math.abs(resized - sized - 30) <= 3, `resized from ${sized} to ${resized} px`);
  await picturesDrawn('every picture still drawn after the edits');

  // The print preview's first page.
  await step('preview');
  const previewStart = Date.now();
  await ui.click('button[aria-label="Open print preview"]');
  await ui.until("document.querySelector('.pdf-preview-frame--ready') !== null && document.querySelector('.print-button').disabled === false", 60000);
  t.diagnostic(`preview's first page in ${Date.now() - previewStart} ms`);
  const drawnPage = await app.execute(`const c = document.querySelector('.pdf-preview-frame canvas, .pdf-preview-page');
    return c ? { width: c.width, height: c.height } : null;`);
  assert.ok(drawnPage && drawnPage.width > 100 && drawnPage.height > drawnPage.width, JSON.stringify(drawnPage));
  const shown = Buffer.from(
    await app.executeAsync(`const done = arguments[0];
      fetch(document.querySelector('.pdf-preview-frame').dataset.pdfUrl)
        .then((r) => r.arrayBuffer()).then((b) => done(Array.from(new Uint8Array(b))), (e) => done(String(e)));`),
  );
  writeFileSync(path.join(work, 'preview.pdf'), shown);
  assert.equal(pdfImages(path.join(work, 'preview.pdf')).length, 8);

  // Printed to a file through the test build's print dialog, where no PDF viewer takes it.
  await step('print');
  await ui.click('.print-button');
  await ui.until(`(document.querySelector('.print-preview-status')?.textContent ?? '').includes('System viewer failed') ||
    (document.querySelector('.print-preview-status')?.textContent ?? '').startsWith('Opened in system PDF viewer')`);
  const status = await app.execute("return document.querySelector('.print-preview-status').textContent");
  if (status.startsWith('Opened in system PDF viewer')) {
    t.diagnostic('this machine has a PDF viewer: the preview went there, not to the print dialog');
  } else {
    assert.match(status, /sent inline print command/);
    await eventually(() => app.log.join('').includes('Print finished') && existsSync(printed) && statSync(printed).size > 0, 30000, 'the printed file', 200);
    assert.match(execFileSync('pdfinfo', [printed], { encoding: 'utf8' }), /Pages:\s+1\n/);
    assert.match(execFileSync('pdftotext', [printed, '-'], { encoding: 'utf8' }), /Holiday letter/);
  }
  await ui.click('.close-button');
  await ui.until("document.querySelector('.print-preview-dialog') === null");

  // Exported: the eight pictures on the paper.
  await step('export');
  const pdf = path.join(work, 'exported.pdf');
  answerNextDialog(pdf);
  await clickButton('Export PDF');
  await eventually(
    () => existsSync(pdf) && statSync(pdf).size > 0 && readFileSync(pdf).subarray(-64).toString('latin1').includes('%%EOF'),
    60000,
    'the exported PDF',
    200,
  );
  assert.equal(pdfImages(pdf).length, 8);

  // Saved: the photos' bytes as they were, the moved photo where it was put.
  await step('save');
  await ui.until("!document.body.innerText.includes('PDF exported successfully')", 20000).catch(() => undefined);
  const first = await savedTemplate('saved.json');
  const images = first.preset.template.imageElements;
  assert.equal(images.length, 8);
  images.forEach((image, i) => assert.ok(Buffer.from(image.image_data_base64, 'base64').equals(pictures[i]), `picture ${i} changed`));
  const place = images[MOVED];
  assert.ok(place.position.x > PLACES[MOVED].x + 15 && place.position.y < PLACES[MOVED].y - 10, JSON.stringify(place.position));
  assert.ok(place.width > PLACES[MOVED].width + 10, `width ${place.width}`);

  // Opened again: the same design.
  await step('open again');
  answerNextDialog(first.file);
  await clickButton('Open Template');
  await eventually(
    () => app.execute("const b = document.querySelector('.confirmation-dialog-button--confirm'); if (b) { b.click(); return true } return false"),
    10000,
    'the confirmation to replace the design',
  );
  await ui.until("document.body.innerText.includes('Template loaded successfully!')", 60000);
  await picturesDrawn('every picture drawn after opening the saved file');
  const second = await savedTemplate('saved-again.json');
  assert.deepEqual(second.preset.template, first.preset.template);

  const watch = await app.execute('return window.__stallWatch');
  t.diagnostic(`longest stall ${Math.round(watch.longest)} ms (${watch.kind}) at "${watch.where}"; whole journey ${Date.now() - started} ms`);
  t.diagnostic(`longest stall by step: ${JSON.stringify(watch.steps)}`);
  assert.ok(watch.longest < STALL_LIMIT_MS, `the page stalled ${Math.round(watch.longest)} ms at "${watch.where}"`);
});
