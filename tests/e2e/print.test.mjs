// Printing where no PDF viewer is set: Print falls back to the window's printing, and the
// desktop shell prints the preview's PDF itself. The automation build answers the print dialog
// with "print to this file"; the file must be the design as exported: A4, vectors, full size.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch } from './driver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-print-'));
const printed = path.join(work, 'printed.pdf');
const exported = path.join(work, 'exported.pdf');

let app;
before(async () => {
  app = await launch({ env: { PAGEMINT_TEST_PRINT_TO: printed } });
});
after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

const until = (expression, timeoutMs = 20000) => app.until(expression, timeoutMs);

async function click(css) {
  const found = await app.request('POST', app.sessionRoute('/element'), { using: 'css selector', value: css });
  await app.request('POST', app.sessionRoute(`/element/${Object.values(found)[0]}/click`), {});
}

async function type(css, text) {
  const found = await app.request('POST', app.sessionRoute('/element'), { using: 'css selector', value: css });
  await app.request('POST', app.sessionRoute(`/element/${Object.values(found)[0]}/value`), { text });
}

/** Page size in points, from pdfinfo. */
function pageSize(file) {
  const m = execFileSync('pdfinfo', [file], { encoding: 'utf8' }).match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  return [Number(m[1]), Number(m[2])];
}

/** Images drawn on the page, with their size on paper in square inches. */
function images(file) {
  const rows = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2);
  return rows.map((row) => {
    const c = row.trim().split(/\s+/);
    return { width: Number(c[3]), height: Number(c[4]), areaIn2: (Number(c[3]) / Number(c[12])) * (Number(c[4]) / Number(c[13])) };
  });
}

/** Top edges (mm from the paper's top) of the first two ruled lines, drawn at 600 dpi. */
function firstRules(file) {
  const base = path.join(work, path.basename(file, '.pdf'));
  execFileSync('pdftoppm', ['-r', '600', '-gray', '-singlefile', file, base]);
  const pgm = execFileSync('cat', [`${base}.pgm`], { maxBuffer: 64 << 20 });
  const header = pgm.toString('latin1', 0, 40).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = pgm.subarray(header[0].length);
  const rows = [];
  for (let y = 0; y < height && rows.length < 2; y++) {
    let dark = 0;
    for (let x = 0; x < width; x++) if (data[y * width + x] < 200) dark++;
    if (dark > width * 0.5 && (rows.length === 0 || y - rows[rows.length - 1].end > 1)) rows.push({ start: y, end: y });
    else if (dark > width * 0.5) rows[rows.length - 1].end = y;
  }
  return rows.map((r) => (r.start * 25.4) / 600);
}

test('with no PDF viewer, Print prints the PDF itself: A4, vectors, the lines where the export has them', async (t) => {
  await until("document.querySelector('.language-selection-dialog__language-button[lang=\"en\"]') !== null", 60000);
  await click('.language-selection-dialog__language-button[lang="en"]');
  await until("document.querySelector('.start-screen__button--primary') !== null");
  await click('.start-screen__button--primary');
  await until('document.querySelector(\'button[aria-label="Add a text element"]\') !== null');
  await click('button[aria-label="Add a text element"]');
  await until("document.querySelector('#text-content') !== null");
  await type('#text-content', 'Printed as drawn');
  await until(`[...document.querySelectorAll('.element-label')].some((l) => l.textContent.startsWith('Printed as drawn'))`);
  await sleep(300);

  await click('button[aria-label="Open print preview"]');
  await until("document.querySelector('.pdf-preview-frame--ready') !== null && document.querySelector('.print-button').disabled === false", 30000);
  const shown = await app.executeAsync(`const done = arguments[0];
    fetch(document.querySelector('.pdf-preview-frame').dataset.pdfUrl)
      .then((r) => r.arrayBuffer()).then((b) => done(Array.from(new Uint8Array(b))), (e) => done(String(e)));`);
  writeFileSync(exported, Buffer.from(shown));

  await click('.print-button');
  await until(`(document.querySelector('.print-preview-status')?.textContent ?? '').includes('System viewer failed') ||
    (document.querySelector('.print-preview-status')?.textContent ?? '').startsWith('Opened in system PDF viewer')`);
  const status = await app.execute("return document.querySelector('.print-preview-status').textContent");
  if (status.startsWith('Opened in system PDF viewer')) {
    t.skip('this machine has a PDF viewer, so the no-viewer path is not taken');
    return;
  }
  assert.match(status, /sent inline print command/);
  const deadline = Date.now() + 20000;
  while (!app.log.join('').includes('Print finished') && Date.now() < deadline) await sleep(100);
  assert.ok(existsSync(printed) && statSync(printed).size > 0, app.log.join('').slice(-3000));

  // A4, one page, as the export.
  const [w, h] = pageSize(printed);
  assert.ok(Math.abs(w - 595.28) < 0.5 && Math.abs(h - 841.89) < 0.5, `${w} x ${h} pt`);
  assert.deepEqual(pageSize(exported).map(Math.round), [595, 842]);
  assert.match(execFileSync('pdfinfo', [printed], { encoding: 'utf8' }), /Pages:\s+1\n/);
  // Vectors: no picture stands for the page, and the text is still text.
  for (const image of images(printed)) assert.ok(image.areaIn2 < 10, `an image of ${JSON.stringify(image)}`);
  assert.match(execFileSync('pdftotext', [printed, '-'], { encoding: 'utf8' }), /Printed as drawn/);
  // Full size, no margins added: the first rules lie where the export has them.
  const [paper, exportedRules] = [firstRules(printed), firstRules(exported)];
  t.diagnostic(`printed ${w} x ${h} pt; images ${JSON.stringify(images(printed))}; rules at ${paper.map((v) => v.toFixed(3))} mm, exported at ${exportedRules.map((v) => v.toFixed(3))} mm`);
  assert.equal(paper.length, 2);
  assert.ok(Math.abs(paper[0] - exportedRules[0]) <= 0.2, `first line at ${paper[0]} mm, exported at ${exportedRules[0]} mm`);
  assert.ok(Math.abs(paper[1] - paper[0] - (exportedRules[1] - exportedRules[0])) <= 0.2, `spacing ${paper[1] - paper[0]} mm`);
});
