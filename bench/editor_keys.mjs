// Typing and dragging in a design of twenty texts and a QR code, with and without eight
// 3000x2000 photos, in the real window (test build, under Xvfb):
//   keys        key to paint in the text area: from the key press to the first frame after it
//               has been painted (median and p90 of 60 keys, 120 ms apart)
//   drag        frames per second while a text and then the QR code are dragged (frames in
//               which the dragged box moved)
// Goals on an idle machine: key to paint p90 under 50 ms with and without the photos, drag at
// 30 fps or more.
//
//   PAGEMINT_BIN=build/test/pagemint xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor_keys.mjs
// Prints one JSON line per measure with the load average. The photos are shared with
// bench/editor_pictures.mjs ($TMPDIR/pagemint-bench-photos) and made in the page when missing.

import { mkdtempSync, rmSync, writeFileSync, appendFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch } from '../tests/e2e/driver.mjs';
import { EditorUi } from '../tests/e2e/editorUi.mjs';
import { DRAWN, design, photos } from './pictures.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const round = (v) => Math.round(v * 10) / 10;
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const p90 = (values) => sorted(values)[Math.floor(values.length * 0.9)];
const load = () => round(loadavg()[0]);

const KEY_COUNT = Number(process.env.PAGEMINT_BENCH_KEYS ?? 60);

async function openDesign(app, ui, answers, file, pictures) {
  appendFileSync(answers, JSON.stringify(file) + '\n');
  await ui.openTemplate();
  // A design already on the canvas asks first.
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    const clicked = await app.execute(
      "const b = document.querySelector('.confirmation-dialog-button--confirm'); if (b) { b.click(); return true } return false",
    );
    if (clicked) break;
    await sleep(20);
  }
  await ui.until(DRAWN.replace('arguments[0]', String(pictures)), 180000);
}

const FRAME_PROBE = `
  const css = arguments[0];
  const f = window.__frames = { moved: 0, frames: 0, start: 0, end: 0, on: false };
  let last = '';
  const tick = () => {
    if (!f.on) return;
    const el = document.querySelector(css);
    const r = el ? el.getBoundingClientRect() : null;
    const now = r ? r.left + ',' + r.top : '';
    f.frames++;
    if (now !== last) { f.moved++; last = now; }
    requestAnimationFrame(tick);
  };
  document.addEventListener('mousedown', () => { f.on = true; f.start = performance.now(); requestAnimationFrame(tick); }, { capture: true, once: true });
  document.addEventListener('mouseup', () => { f.on = false; f.end = performance.now(); }, { capture: true, once: true });
`;

async function dragFps(app, ui, css, grab, dx) {
  const at = await app.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width * arguments[1], y: r.top + r.height / 2 };`,
    [css, grab],
  );
  await app.execute(FRAME_PROBE, [css]);
  await ui.drag(at.x, at.y, dx, 40, 60);
  await ui.until('window.__frames.end > 0', 60000);
  const f = await app.execute('return window.__frames');
  return { fps: round(f.moved / ((f.end - f.start) / 1000)) };
}

// The paint after a key: the next frame's callbacks have run, then a task after that frame.
// Besides the whole time, the script time of the key's own events (key press to the end of the
// input event's handlers) and of the frame callbacks queued by those handlers (the design's
// update is drawn there), so that a busy machine's waits can be told from the page's own work.
const KEY_PROBE = `
  window.__keys = [];
  let key = null;
  document.addEventListener('keydown', (e) => {
    const k = key = { t0: e.timeStamp, events: 0, frame: 0, total: 0, a: 0 };
    requestAnimationFrame(() => {
      k.a = performance.now();
      setTimeout(() => { k.total = performance.now() - k.t0; window.__keys.push(k); }, 0);
    });
  }, true);
  document.addEventListener('input', () => {
    const k = key;
    if (!k) return;
    k.events = performance.now() - k.t0;
    requestAnimationFrame(() => { k.frame = performance.now() - k.a; });
  });
`;

async function keyToPaint(app, ui, css) {
  await ui.clickElement(css);
  await ui.until("document.querySelector('#text-content') !== null");
  await ui.click('#text-content');
  await app.execute(KEY_PROBE);
  for (let i = 0; i < KEY_COUNT; i++) {
    await ui.keys(String.fromCharCode(97 + (i % 26)));
    await sleep(120);
  }
  await ui.until(`window.__keys.length >= ${KEY_COUNT}`, 60000);
  const keys = await app.execute('return window.__keys');
  const of = (name) => keys.map((k) => k[name]);
  return {
    medianMs: round(median(of('total'))),
    p90Ms: round(p90(of('total'))),
    eventsMedianMs: round(median(of('events'))),
    frameScriptMedianMs: round(median(of('frame'))),
  };
}

const dir = mkdtempSync(join(tmpdir(), 'pagemint-bench-'));
const answers = join(dir, 'answers.txt');
writeFileSync(answers, '');
const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
try {
  const ui = new EditorUi(app);
  await ui.openEmptyDesign();
  const jpegs = await photos(app);
  const files = { none: join(dir, 'none.json'), jpegs: join(dir, 'jpegs.json') };
  writeFileSync(files.none, JSON.stringify(design([])));
  writeFileSync(files.jpegs, JSON.stringify(design(jpegs)));

  await openDesign(app, ui, answers, files.jpegs, 8);
  await sleep(1000);
  console.log(JSON.stringify({ measure: 'drag text, 8 photos', ...(await dragFps(app, ui, '.text-element', 0.1, 120)), load: load() }));
  await sleep(500);
  console.log(JSON.stringify({ measure: 'drag QR, 8 photos', ...(await dragFps(app, ui, '.qr-element', 0.3, -120)), load: load() }));
  await sleep(500);
  console.log(JSON.stringify({ measure: 'keys, 8 photos', ...(await keyToPaint(app, ui, '.text-element')), load: load() }));

  await openDesign(app, ui, answers, files.none, 0);
  await sleep(1000);
  console.log(JSON.stringify({ measure: 'keys, no photos', ...(await keyToPaint(app, ui, '.text-element')), load: load() }));
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
