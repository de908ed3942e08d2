// Designs with pictures in the real window (test build, under Xvfb):
//   open        "Open Template" until every element is on the canvas and every picture drawn:
//               twenty texts and a QR code alone, with eight 3000x2000 JPEGs, with one 10 MB PNG;
//               with the longest main-thread stall seen during the load (gap between ticks of a
//               message-channel loop) and the number of stalls over 200 ms
//   drag        frames per second while a text and then the QR code are dragged in the design
//               with the eight photos and twenty texts (frames in which the dragged box moved)
//   keys        key to paint in the text area (median, p90 of 30 keys), with and without photos
// Goals on an idle machine: open within 2x of the design without pictures and no stall over
// 200 ms; drag at 30 fps or more; key to paint p90 under 50 ms.
//
//   PAGEMINT_BIN=build/test/pagemint xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor_pictures.mjs
// Prints one JSON line per measure and the load average. The photos are made once in the page
// (canvas JPEG encoder, fixed seeds) and kept in $TMPDIR/pagemint-bench-photos for later runs.

import { mkdtempSync, rmSync, writeFileSync, appendFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch } from '../tests/e2e/driver.mjs';
import { EditorUi } from '../tests/e2e/editorUi.mjs';
import { DRAWN, MONITOR, design, noisePng, photos } from './pictures.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const round = (v) => Math.round(v * 10) / 10;
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const p90 = (values) => sorted(values)[Math.floor(values.length * 0.9)];

// Seeded, so the 10 MB picture is the same from run to run.
function seededBytes(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed >>> 24;
  };
}


async function openDesign(app, ui, answers, file, pictures) {
  appendFileSync(answers, JSON.stringify(file) + '\n');
  await app.execute(MONITOR);
  const start = Date.now();
  await ui.openTemplate();
  // A design already on the canvas asks first.
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    const clicked = await app.execute(
      "const b = document.querySelector('.confirmation-dialog-button--confirm'); if (b) { b.click(); return true } return document.querySelectorAll('.text-element').length === 20 && false",
    );
    if (clicked) break;
    await sleep(20);
  }
  await ui.until(DRAWN.replace('arguments[0]', String(pictures)), 180000);
  const ms = Date.now() - start;
  await sleep(300);
  const gaps = await app.execute('window.__stalls.running = false; return window.__stalls.gaps');
  return { ms, maxStallMs: round(Math.max(0, ...gaps)), stallsOver200: gaps.filter((g) => g > 200).length };
}

// Counts frames during a drag in which the dragged box's place changed.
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
  // 60 moves 16 ms apart: about a second of steady dragging.
  await ui.drag(at.x, at.y, dx, 40, 60);
  await ui.until('window.__frames.end > 0', 60000);
  const f = await app.execute('return window.__frames');
  const seconds = (f.end - f.start) / 1000;
  return { fps: round(f.moved / seconds), framesPerSecond: round(f.frames / seconds), seconds: round(seconds) };
}

const KEY_PROBE = `
  window.__keys = [];
  const paintAfter = (t0) => requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - t0), 0));
  document.addEventListener('keydown', (e) => paintAfter(e.timeStamp), true);
`;

async function keyToPaint(app, ui) {
  await ui.clickElement('.text-element');
  await ui.until("document.querySelector('#text-content') !== null");
  await ui.click('#text-content');
  await app.execute(KEY_PROBE);
  for (let i = 0; i < 30; i++) {
    await ui.keys(String.fromCharCode(97 + (i % 26)));
    await sleep(120);
  }
  await ui.until('window.__keys.length >= 30', 60000);
  const keys = await app.execute('return window.__keys');
  return { medianMs: round(median(keys)), p90Ms: round(p90(keys)) };
}

const dir = mkdtempSync(join(tmpdir(), 'pagemint-bench-'));
const answers = join(dir, 'answers.txt');
writeFileSync(answers, '');
const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
try {
  const ui = new EditorUi(app);
  await ui.openEmptyDesign();
  const jpegs = await photos(app);
  const files = {
    none: join(dir, 'none.json'),
    jpegs: join(dir, 'jpegs.json'),
    png: join(dir, 'png.json'),
  };
  writeFileSync(files.none, JSON.stringify(design([])));
  writeFileSync(files.jpegs, JSON.stringify(design(jpegs)));
  writeFileSync(files.png, JSON.stringify(design([noisePng(10 * 1024 * 1024, seededBytes(7))])));
  const load = () => round(loadavg()[0]);

  const open = {};
  for (const [name, pictures] of [['none', 0], ['jpegs', 8], ['png', 1], ['none', 0], ['jpegs', 8], ['png', 1]]) {
    const r = await openDesign(app, ui, answers, files[name], pictures);
    (open[name] ??= []).push(r);
    await sleep(500);
  }
  const best = (runs) => runs.reduce((a, b) => (b.ms < a.ms ? b : a));
  const base = best(open.none).ms;
  for (const name of ['none', 'jpegs', 'png']) {
    const r = best(open[name]);
    console.log(JSON.stringify({ measure: `open ${name}`, ...r, ratio: round(r.ms / base), load: load() }));
  }

  // Eight photos and twenty texts on the canvas (the last load was the PNG one).
  await openDesign(app, ui, answers, files.jpegs, 8);
  await sleep(1000);
  console.log(JSON.stringify({ measure: 'drag text, 8 photos', ...(await dragFps(app, ui, '.text-element', 0.1, 120)), load: load() }));
  await sleep(500);
  console.log(JSON.stringify({ measure: 'drag QR, 8 photos', ...(await dragFps(app, ui, '.qr-element', 0.3, -120)), load: load() }));
  await sleep(500);
  console.log(JSON.stringify({ measure: 'keys, 8 photos', ...(await keyToPaint(app, ui)), load: load() }));
  await openDesign(app, ui, answers, files.none, 0);
  await sleep(1000);
  console.log(JSON.stringify({ measure: 'keys, no photos', ...(await keyToPaint(app, ui)), load: load() }));
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
