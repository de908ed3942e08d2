// Editor latency in the real window, with and without a 10 MB picture in the design:
//   keystroke to paint  a key typed in the text editor's text area until the frame showing it
//                       (median and 90th percentile of 30 keys, 120 ms apart)
//   drag release        mouse release at the end of a drag until the frame after its history
//                       step was recorded and rendered, median of 5 drags
// Goals on an idle machine: keystroke median under 50 ms, release under 100 ms.
//
//   PAGEMINT_BIN=build/test/pagemint xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor_latency.mjs
// Prints one JSON line per design. Needs a test build (its dialog answers seam loads the design).

import { mkdtempSync, rmSync, writeFileSync, appendFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch } from '../tests/e2e/driver.mjs';
import { EditorUi } from '../tests/e2e/editorUi.mjs';
import { noisePng } from './pictures.mjs';

const KEYS = 30;
const DRAGS = 5;
const IMAGE_BYTES = 10 * 1024 * 1024;

function presetFile(dir, withImage) {
  const template = {
    lineSpacing: 10,
    margins: { top: 20, bottom: 20, left: 20, right: 20 },
    textElements: [
      { type: 'text', id: 't', text: 'Dear reader', font: 'Helvetica', font_size: 24, color: [0, 0, 0], position: { x: 10, y: 200 } },
    ],
  };
  if (withImage) {
    template.imageElements = [
      { id: 'i', image_data_base64: noisePng(IMAGE_BYTES).toString('base64'), width: 60, height: 60, position: { x: 80, y: 20 } },
    ];
  }
  const file = join(dir, withImage ? 'with-image.json' : 'no-image.json');
  writeFileSync(file, JSON.stringify({ version: '1.0', template, metadata: { created: '2026-01-01T00:00:00.000Z' } }));
  return file;
}

// In the page: an event until the frame after its work. For a key the work runs in the event;
// for a release the history step is taken by a zero-delay timer that the release starts, so the
// measure waits for two zero-delay turns (the step and its render) before the frame.
const PROBE = `
  window.__bench = { keys: [], releases: [] };
  const paintAfter = (t0, into, turns) => {
    const frame = () => requestAnimationFrame(() => setTimeout(() => into.push(performance.now() - t0), 0));
    const turn = (left) => (left === 0 ? frame() : setTimeout(() => turn(left - 1), 0));
    turn(turns);
  };
  document.addEventListener('keydown', (e) => paintAfter(e.timeStamp, window.__bench.keys, 0), true);
  document.addEventListener('mouseup', (e) => paintAfter(e.timeStamp, window.__bench.releases, 2), true);
`;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const p90 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.9)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const round = (v) => Math.round(v * 10) / 10;

async function measure(withImage) {
  const dir = mkdtempSync(join(tmpdir(), 'pagemint-bench-'));
  const answers = join(dir, 'answers.txt');
  writeFileSync(answers, '');
  const file = presetFile(dir, withImage);
  const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
  try {
    const ui = new EditorUi(app);
    await ui.openEmptyDesign();
    appendFileSync(answers, JSON.stringify(file) + '\n');
    const loadStart = Date.now();
    await ui.openTemplate();
    await ui.until(
      `document.querySelectorAll('.text-element').length === 1 && ${withImage ? "document.querySelector('.image-element img') !== null" : 'true'}`,
      120000,
    );
    const loadMs = Date.now() - loadStart;
    await sleep(1000);
    await app.execute(PROBE);

    await ui.click('.text-element');
    await ui.until("document.querySelector('#text-content') !== null");
    await ui.click('#text-content');
    for (let i = 0; i < KEYS; i++) {
      await ui.keys(String.fromCharCode(97 + (i % 26)));
      await sleep(120);
    }
    await ui.until(`window.__bench.keys.length >= ${KEYS}`, 60000);

    for (let i = 0; i < DRAGS; i++) {
      const at = await ui.centre('.text-element');
      await ui.drag(at.x, at.y, i % 2 === 0 ? 30 : -30, 0, 6);
      await ui.until(`window.__bench.releases.length >= ${i + 1}`, 60000);
      await sleep(300);
    }
    const { keys, releases } = await app.execute('return window.__bench');
    return {
      design: withImage ? '10 MB image + text' : 'text only',
      loadMs,
      keyToPaintMedianMs: round(median(keys)),
      keyToPaintP90Ms: round(p90(keys)),
      releaseMedianMs: round(median(releases)),
      releaseMaxMs: round(Math.max(...releases)),
    };
  } finally {
    await app.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

for (const withImage of [true, false]) console.log(JSON.stringify(await measure(withImage)));
