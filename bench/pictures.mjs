// What the picture benches share: the pictures they put in their designs, the design itself,
// opening it through "Open Template", and the drag and key probes they measure with.

import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';

import { launch } from '../tests/e2e/driver.mjs';
import { EditorUi } from '../tests/e2e/editorUi.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const round = (v) => Math.round(v * 10) / 10;
const sorted = (values) => [...values].sort((a, b) => a - b);
export const median = (values) => sorted(values)[Math.floor(values.length / 2)];
export const p90 = (values) => sorted(values)[Math.floor(values.length * 0.9)];
/** The one-minute load average, printed beside each figure. */
export const load = () => round(loadavg()[0]);

/** Seeded bytes, so a picture made from them is the same from run to run. */
export function seededBytes(seed) {
  return () => {
    seed = (seed * 1103515245 + 12345) >>> 0;
    return seed >>> 24;
  };
}

/**
 * The application on an empty design, with a test dialog that answers each "Open Template" with
 * the next file given to `chooseTemplate`; `close` ends it and removes its folder.
 */
export async function benchSession() {
  const dir = mkdtempSync(join(tmpdir(), 'pagemint-bench-'));
  const answers = join(dir, 'answers.txt');
  writeFileSync(answers, '');
  const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
  const close = async () => {
    await app.close();
    rmSync(dir, { recursive: true, force: true });
  };
  const ui = new EditorUi(app);
  try {
    await ui.openEmptyDesign();
  } catch (error) {
    await close();
    throw error;
  }
  return { dir, answers, app, ui, close };
}

/**
 * The benches' designs written into `dir`: without pictures, with the eight photos and, when
 * asked, with one 10 MB PNG; their paths by name.
 */
export function writeDesigns(dir, jpegs, { png = false } = {}) {
  const files = { none: join(dir, 'none.json'), jpegs: join(dir, 'jpegs.json') };
  writeFileSync(files.none, JSON.stringify(design([])));
  writeFileSync(files.jpegs, JSON.stringify(design(jpegs)));
  if (png) {
    files.png = join(dir, 'png.json');
    writeFileSync(files.png, JSON.stringify(design([noisePng(10 * 1024 * 1024, seededBytes(7))])));
  }
  return files;
}

/** Clicks "Open Template" with the dialog answering `file`, and confirms the replace when asked. */
export async function chooseTemplate(app, ui, answers, file) {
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
}

/** A PNG of grey noise (stored, not compressed) of about `bytes` bytes; `nextByte` gives each pixel. */
export function noisePng(bytes, nextByte = () => (Math.random() * 256) | 0) {
  const side = Math.ceil(Math.sqrt(bytes));
  const raw = Buffer.alloc((side + 1) * side);
  for (let y = 0; y < side; y++) {
    raw[y * (side + 1)] = 0;
    for (let x = 1; x <= side; x++) raw[y * (side + 1) + x] = nextByte();
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 0 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * Page source defining `drawPhoto(k)`: a 3000x2000 canvas of gradients and noise from a fixed
 * seed per `k`, for the page's own JPEG encoder to turn into a photo.
 */
export const DRAW_PHOTO = `
  const drawPhoto = (k) => {
    const c = document.createElement('canvas');
    c.width = 3000; c.height = 2000;
    const g = c.getContext('2d');
    const img = g.createImageData(3000, 2000);
    const d = img.data;
    let seed = 12345 + k;
    for (let y = 0, i = 0; y < 2000; y++) {
      for (let x = 0; x < 3000; x++, i += 4) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        const n = (seed >>> 24) % 48 - 24;
        d[i] = (x * 255 / 3000 + n + k * 30) & 255;
        d[i + 1] = (y * 255 / 2000 + n) & 255;
        d[i + 2] = ((x + y) * 40 / 1000 + 90 + n) & 255;
        d[i + 3] = 255;
      }
    }
    g.putImageData(img, 0, 0);
    return c;
  };
`;

// Stall monitor: a message-channel loop ticks as often as the main thread lets it.
export const MONITOR = `
  const m = window.__stalls = { last: performance.now(), gaps: [], running: true };
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    const gap = now - m.last;
    if (gap > 50) m.gaps.push(gap);
    m.last = now;
    if (m.running) setTimeout(() => ch.port2.postMessage(0), 4);
  };
  ch.port2.postMessage(0);
`;

export const PHOTO_DIR = join(tmpdir(), 'pagemint-bench-photos');

/** The eight 3000x2000 photos, made in the page once and kept in PHOTO_DIR. */
export async function photos(app) {
  const files = Array.from({ length: 8 }, (_, k) => join(PHOTO_DIR, `photo-${k}.jpg`));
  if (files.every((f) => existsSync(f))) return files.map((f) => readFileSync(f));
  mkdirSync(PHOTO_DIR, { recursive: true });
  for (let k = 0; k < 8; k++) {
    const base64 = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const k = arguments[0];
       ${DRAW_PHOTO}
       drawPhoto(k).toBlob((blob) => {
         const reader = new FileReader();
         reader.onload = () => done(String(reader.result).split(',')[1]);
         reader.readAsDataURL(blob);
       }, 'image/jpeg', 0.8);`,
      [k],
      120000,
    );
    writeFileSync(files[k], Buffer.from(base64, 'base64'));
  }
  return files.map((f) => readFileSync(f));
}

/** Twenty texts, a QR code and the given pictures, as a preset file. */
export function design(pictures) {
  const textElements = Array.from({ length: 20 }, (_, i) => ({
    text: `Line ${i + 1} of the letter`,
    font: 'Helvetica',
    font_size: 12,
    color: [0, 0, 0],
    position: { x: 5 + (i % 2) * 80, y: 240 - i * 11 },
  }));
  const qrCodeElements = [
    {
      type: 'qr',
      id: 'qr-bench',
      options: {
        data: 'https://example.org/letters?id=1',
        size: 200,
        foreground_color: [0, 0, 0],
        background_color: [255, 255, 255],
        error_correction: 'M',
        shape: 'square',
      },
      position: { x: 120, y: 5 },
    },
  ];
  const imageElements = pictures.map((bytes, k) => ({
    image_data_base64: bytes.toString('base64'),
    width: 40,
    height: null,
    position: { x: 5 + (k % 4) * 42, y: 60 + Math.floor(k / 4) * 30 },
  }));
  const template = { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, qrCodeElements, textElements };
  if (imageElements.length) template.imageElements = imageElements;
  return { version: '1.0', template, metadata: { created: '2026-01-01T00:00:00.000Z' } };
}

/** True once every element of such a design is on the canvas and every picture drawn. */
export const DRAWN = `(() => {
  const imgs = [...document.querySelectorAll('.image-element img')];
  return document.querySelectorAll('.text-element').length === 20 && document.querySelector('.qr-element') !== null &&
    imgs.length === arguments[0] && imgs.every((i) => i.complete && i.naturalWidth > 0) &&
    !document.querySelector('.image-element canvas.loading');
})()`;

/**
 * Opens `file` through "Open Template" (the test dialog answers with it) and waits until every
 * element is on the canvas and its `pictures` pictures are drawn. Gives the time that took, the
 * longest main-thread stall seen meanwhile and the number of stalls over 200 ms.
 */
export async function openDesign(app, ui, answers, file, pictures) {
  await app.execute(MONITOR);
  const start = Date.now();
  await chooseTemplate(app, ui, answers, file);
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

/**
 * Drags the element `css` from `grab` of its width by `dx` px (60 moves 16 ms apart: about a
 * second of steady dragging): frames per second in which it moved, all frames per second, seconds.
 */
export async function dragFps(app, ui, css, grab, dx) {
  const at = await app.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width * arguments[1], y: r.top + r.height / 2 };`,
    [css, grab],
  );
  await app.execute(FRAME_PROBE, [css]);
  await ui.drag(at.x, at.y, dx, 40, 60);
  await ui.until('window.__frames.end > 0', 60000);
  const f = await app.execute('return window.__frames');
  const seconds = (f.end - f.start) / 1000;
  return { fps: round(f.moved / seconds), framesPerSecond: round(f.frames / seconds), seconds: round(seconds) };
}

// The paint after a key: the next frame's callbacks have run, then a task after that frame.
// Besides the whole time, the script time of the key's own events (key press to the end of the
// input event's handlers) and of the frame callbacks queued by those handlers (the design's
// update is drawn there), so that a busy machine's waits can be told from the page's own work.
// Installed once per page: a second run only empties the record.
const KEY_PROBE = `
  window.__keys = [];
  if (window.__keyProbe) return;
  window.__keyProbe = true;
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

/**
 * Selects the element `css`, types `count` letters 120 ms apart into the text area and gives key
 * to paint (median, p90) with the page's own script time per key (medians).
 */
export async function keyToPaint(app, ui, css, count) {
  await ui.clickElement(css);
  await ui.until("document.querySelector('#text-content') !== null");
  await ui.click('#text-content');
  await app.execute(KEY_PROBE);
  for (let i = 0; i < count; i++) {
    await ui.keys(String.fromCharCode(97 + (i % 26)));
    await sleep(120);
  }
  await ui.until(`window.__keys.length >= ${count}`, 60000);
  const keys = await app.execute('return window.__keys');
  const of = (name) => keys.map((k) => k[name]);
  return {
    medianMs: round(median(of('total'))),
    p90Ms: round(p90(of('total'))),
    eventsMedianMs: round(median(of('events'))),
    frameScriptMedianMs: round(median(of('frame'))),
  };
}
