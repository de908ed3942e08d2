// Printing where no PDF viewer is set: Print falls back to the window's printing, and the
// desktop shell hands the preview's PDF itself to the printer. The automation build answers the
// print dialog through its seam with GTK's own "Print to File" printer; the file must be the
// design as exported: A4, vectors, full size.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { eventually, launch } from './driver.mjs';
import { images, isA4, pageCount, pageSize, sameRules, text } from './print-pages.mjs';

const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-print-'));
const printed = path.join(work, 'printed.pdf');
const exported = path.join(work, 'exported.pdf');
const answers = path.join(work, 'answers');
writeFileSync(answers, `${JSON.stringify({ printer: 'Print to File', settings: { 'output-uri': `file://${printed}` } })}\n`);

let app;
before(async () => {
  app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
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
  await app.settle();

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
  await eventually(() => app.log.join('').includes('Print finished'), 20000, 'the print to finish');
  assert.ok(existsSync(printed) && statSync(printed).size > 0, app.log.join('').slice(-3000));

  // The very file the preview shows, A4 and one page: no redrawing, no margins added, vectors.
  assert.ok(readFileSync(printed).equals(readFileSync(exported)), 'the printed file is the export');
  assert.ok(isA4(pageSize(printed)), `${pageSize(printed)} pt`);
  assert.equal(pageCount(printed), 1);
  for (const image of images(printed)) assert.ok(image.areaIn2 < 10, `an image of ${JSON.stringify(image)}`);
  assert.match(text(printed), /Printed as drawn/);
  const rules = sameRules(printed, exported, work);
  t.diagnostic(`printed ${pageSize(printed)} pt; rules at ${rules.paper.map((v) => v.toFixed(3))} mm, exported at ${rules.source.map((v) => v.toFixed(3))} mm`);
  assert.equal(rules.fault, null);
});
