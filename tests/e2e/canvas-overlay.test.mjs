// What the canvas shows is what prints: one design (a text in a standard font, one in a custom
// font, one of two lines with a tab and letters of other scripts, an image, a QR code, the watermark and ruled lines) is opened in the real window, shot at
// four zooms and compared with its exported PDF rendered at the same pixel scale. Then a design
// with a tiny line spacing: it opens, the window keeps answering, and the canvas counts the
// lines the PDF draws.
//
// PAGEMINT_E2E_SHOTS=<folder> keeps the canvas shots, the PDF renders and side-by-side pairs.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch, patient } from './driver.mjs';
import { blankImage, blit, decodePng, decodePpm, encodePng, sideBySide } from './images.mjs';
import { clickHeaderButton as clickHeader } from './editorUi.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ZOOMS = [0.5, 1, 2, 4];
// Half a millimetre, or a pixel and a half where that is more: both rasterisers put an edge on
// whole pixels and smooth it by their own rules, so at 0.5 and 1 pixel per millimetre neither
// picture is finer than that. PAGEMINT_E2E_REPORT=1 prints every measured difference.
const tolerance = (z) => Math.max(0.5, 1.5 / z);
// The turned watermark's glyph edges are smoothed differently again (up to 1.5 px measured).
const watermarkTolerance = (z) => Math.max(0.5, 2 / z);
const MARGIN = 20;

const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-overlay-'));
const shots = process.env.PAGEMINT_E2E_SHOTS || null;
if (shots) mkdirSync(shots, { recursive: true });
const answers = path.join(work, 'dialog-answers.txt');
writeFileSync(answers, '');

// Colours chosen so each element can be told apart from the others, the black lines and the page.
const RED = [255, 0, 0];
const BLUE = [0, 0, 255];
const GREEN = [0, 160, 0];
const YELLOW = [255, 255, 0];
const PURPLE = [128, 0, 128];
const ORANGE = [255, 128, 0];
const TEAL = [0, 128, 128];

const greenPng = encodePng(blankImage(120, 60, GREEN));

function design(angle) {
  return {
    version: '1.0',
    metadata: { description: 'overlay' },
    template: {
      lineSpacing: 10,
      margins: { top: MARGIN, bottom: MARGIN, left: MARGIN, right: MARGIN },
      lineStartOffset: 0,
      lineEndOffset: 0,
      textElements: [
        { id: 'standard', text: 'Ragged Helvetica', font: 'Helvetica', font_size: 24, color: RED, position: { x: 10, y: 235 } },
        { id: 'custom', text: 'Lora glyphs', font: 'Lora', font_size: 28, color: BLUE, position: { x: 10, y: 213 } },
        // Two lines, a tab, letters outside WinAnsi and right-to-left ones: the lines' stacking and the fallback faces.
        { id: 'lines', text: 'Tab\tstop\nZażółć שלום', font: 'TimesRoman', font_size: 20, color: TEAL, position: { x: 10, y: 185 } },
      ],
      imageElements: [{ id: 'picture', image_data_base64: greenPng.toString('base64'), width: 60, height: 30, position: { x: 10, y: 20 } }],
      qrCodeElements: [
        {
          type: 'qr',
          id: 'code',
          options: {
            data: 'https://example.org/overlay',
            size: 200,
            foreground_color: PURPLE,
            background_color: YELLOW,
            error_correction: 'M',
            shape: 'square',
            transparency: 100,
            corner_style: 'square',
          },
          position: { x: 105, y: 15 },
        },
      ],
      watermark: { text: 'COPY', font_size: 60, color: ORANGE, opacity: 0.6, angle },
    },
  };
}

// How strongly a pixel shows an element's colour, 0 to 1, over white or over a black line.
const coverage = {
  red: (r, g, b) => (r - Math.max(g, b)) / 255,
  blue: (r, g, b) => (b - Math.max(r, g)) / 255,
  green: (r, g, b) => (g - Math.max(r, b)) / 160,
  qr: (r, g, b) => (Math.min(r, b) - g) / 128,
  teal: (r, g, b) => (Math.min(g, b) - r) / 128,
  watermark: (r, g, b) => (r - b) / 153,
  line: (r, g, b) => 1 - Math.max(r, g, b) / 255,
};

// Where each element is looked for, page millimetres from the top-left corner (a generous box
// around where the design puts it).
function windows(angle) {
  const wm = angle === 30 ? [70, 80, 145, 160] : [70, 80, 135, 160];
  return {
    standard: { colour: 'red', box: [24, 28, 130, 52] },
    custom: { colour: 'blue', box: [24, 50, 110, 78] },
    lines: { colour: 'teal', box: [24, 80, 120, 112] },
    picture: { colour: 'green', box: [24, 220, 100, 264] },
    code: { colour: 'qr', box: [118, 200, 186, 270] },
    watermark: { colour: 'watermark', box: wm },
  };
}

/**
 * The extent of what `colour` covers inside `box` (mm), in mm, with sub-pixel edges: an edge
 * pixel counts by how much of it is covered.
 */
function extent(image, z, box, colour, floor = 0.2) {
  const f = coverage[colour];
  const [x0, y0, x1, y1] = box.map((v) => Math.round(v * z));
  const cols = new Float64Array(image.width);
  const rows = new Float64Array(image.height);
  for (let y = Math.max(0, y0); y < Math.min(image.height, y1); y++) {
    for (let x = Math.max(0, x0); x < Math.min(image.width, x1); x++) {
      const i = (y * image.width + x) * 3;
      const c = Math.max(0, Math.min(1, f(image.data[i], image.data[i + 1], image.data[i + 2])));
      if (c > cols[x]) cols[x] = c;
      if (c > rows[y]) rows[y] = c;
    }
  }
  const edges = (profile, from, to) => {
    let first = -1;
    let last = -1;
    for (let i = Math.max(0, from); i < Math.min(profile.length, to); i++) {
      if (profile[i] >= floor) {
        if (first < 0) first = i;
        last = i;
      }
    }
    if (first < 0) return null;
    return [first + 1 - profile[first], last + profile[last]];
  };
  const h = edges(cols, x0, x1);
  const v = edges(rows, y0, y1);
  if (!h || !v) return null;
  return { left: h[0] / z, right: h[1] / z, top: v[0] / z, bottom: v[1] / z };
}

/** The direction of the watermark's ink, degrees counter-clockwise: the main axis of its coverage. */
function inkAngle(image, z, box) {
  const [x0, y0, x1, y1] = box.map((v) => Math.round(v * z));
  let sw = 0;
  let sx = 0;
  let sy = 0;
  let sxx = 0;
  let syy = 0;
  let sxy = 0;
  for (let y = Math.max(0, y0); y < Math.min(image.height, y1); y++) {
    for (let x = Math.max(0, x0); x < Math.min(image.width, x1); x++) {
      const i = (y * image.width + x) * 3;
      const w = Math.max(0, Math.min(1, coverage.watermark(image.data[i], image.data[i + 1], image.data[i + 2])));
      if (w < 0.2) continue;
      sw += w;
      sx += w * x;
      sy += w * y;
      sxx += w * x * x;
      syy += w * y * y;
      sxy += w * x * y;
    }
  }
  const mx = sx / sw;
  const my = sy / sw;
  const cxx = sxx / sw - mx * mx;
  const cyy = syy / sw - my * my;
  const cxy = sxy / sw - mx * my;
  // Screen y grows downwards, so the angle on the page is the negative of the screen angle.
  return (-0.5 * Math.atan2(2 * cxy, cxx - cyy) * 180) / Math.PI;
}

/** Rows (page mm from the top) where a ruled line crosses the column at `xMm`. */
function lineRows(image, z, xMm) {
  const x = Math.round(xMm * z);
  const found = [];
  let start = -1;
  let weight = 0;
  let sum = 0;
  for (let y = 0; y <= image.height; y++) {
    const i = (y * image.width + x) * 3;
    const c = y < image.height ? coverage.line(image.data[i], image.data[i + 1], image.data[i + 2]) : 0;
    if (c >= 0.25) {
      if (start < 0) start = y;
      weight += c;
      sum += c * (y + 0.5);
    } else if (start >= 0) {
      found.push(sum / weight / z);
      start = -1;
      weight = 0;
      sum = 0;
    }
  }
  return found;
}

let app;

/** Sets the file the next dialog answers with (a JSON value: a path or null). */
const answerNextDialog = (value) => writeFileSync(answers, `${JSON.stringify(value)}\n`);

const until = (expression, timeoutMs = 30000) =>
  app.until(expression, timeoutMs, async () => {
    const messages = await app.execute("return [...document.querySelectorAll('.success-message, .error-message')].map((m) => m.textContent)");
    return `messages: ${JSON.stringify(messages)}`;
  });

const clickHeaderButton = (label) => clickHeader(app, label);

/** Walks the language choice and the start screen to an empty editor. */
const reachEditor = () => app.openEditor();

/** Leaves nothing selected, so no selection border lies over what is measured. */
async function clearSelection() {
  for (let i = 0; i < 5; i++) {
    const kind = await app.execute(`const s = document.querySelector('.canvas-element.selected');
      return s ? (s.classList.contains('qr-element') ? 'qr' : s.classList.contains('text-element') ? 'text' : 'image') : null;`);
    if (!kind) break;
    // Pressing a kind's add button while one of that kind is selected only clears the selection.
    const label = { qr: 'Add a QR code', text: 'Add a text element', image: 'Add an image' }[kind];
    await app.execute(`document.querySelector(\`button[aria-label="\${arguments[0]}"]\`).click(); document.activeElement?.blur();`, [label]);
    await until(`document.querySelector('.canvas-element.selected.${kind}-element') === null`);
  }
  assert.equal(await app.execute("return document.querySelectorAll('.canvas-element.selected').length"), 0);
}

/** Opens a preset file through the header's open button, as a user does. */
async function openDesign(file, ready) {
  answerNextDialog(file);
  await clickHeaderButton('Open Template');
  // Over a design already open, the app first asks whether to replace it.
  await until(`(() => {
    const confirm = document.querySelector('.confirmation-dialog-button--confirm');
    if (confirm) confirm.click();
    return ${ready};
  })()`);
  await clearSelection();
  // Pictures decoded and fonts in: nothing changes under the shots any more.
  await app.executeAsync(`const done = arguments[arguments.length - 1];
    const pictures = [...document.querySelectorAll('.canvas img')];
    Promise.all(pictures.map((img) => img.decode().catch(() => {}))).then(() => document.fonts.ready).then(() =>
      requestAnimationFrame(() => requestAnimationFrame(() => done(true))));`);
}

/** Exports the PDF through the header's export button into `file`. */
async function exportPdf(file) {
  rmSync(file, { force: true });
  answerNextDialog(file);
  await clickHeaderButton('Export PDF');
  const end = Date.now() + patient(60000);
  let size = -1;
  while (Date.now() < end) {
    if (existsSync(file)) {
      const now = statSync(file).size;
      if (now > 0 && now === size) return readFileSync(file);
      size = now;
    }
    await sleep(200);
  }
  throw new Error(`no PDF at ${file} after ${patient(60)} s`);
}

async function setZoom(z) {
  await app.execute(`const slider = document.querySelector('.canvas-zoom-slider');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(slider, String(arguments[0]));
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    slider.dispatchEvent(new Event('change', { bubbles: true }));`, [z]);
  await until(`Math.abs(document.querySelector('.canvas').getBoundingClientRect().width - 2 - ${210 * z}) < 0.5`);
  // Let the new drawing reach the screen everywhere before it is shot.
  await app.still();
  await app.executeAsync('const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
}

/**
 * The page as the canvas draws it at zoom z: the wrapper is scrolled over the page and the
 * visible parts of each screenshot are put together, one screen pixel per image pixel.
 */
async function shootPage(z) {
  // The page may stand at a fraction of a pixel; the shot keeps whole screen pixels and
  // remembers that fraction, so measurements can be taken back to page coordinates.
  const width = Math.ceil(210 * z) + 2;
  const height = Math.ceil(297 * z) + 2;
  const page = blankImage(width, height, [255, 0, 255]);
  const done = new Uint8Array(width * height);
  // Messages float over the canvas's top edge ("Template loaded"); they are not the page.
  await app.execute("document.querySelectorAll('.message-display').forEach((m) => { m.style.visibility = 'hidden'; })");
  const dpr = await app.execute('return window.devicePixelRatio');
  assert.equal(dpr, 1, 'the shots assume one screen pixel per CSS pixel');
  const view = await app.execute(`const w = document.querySelector('.canvas-wrapper');
    return { sw: w.scrollWidth, sh: w.scrollHeight, cw: w.clientWidth, ch: w.clientHeight };`);
  const stepX = Math.max(50, view.cw - 40);
  const stepY = Math.max(50, view.ch - 40);
  let origin = null;
  for (let top = 0; ; top += stepY) {
    for (let left = 0; ; left += stepX) {
      const g = await app.executeAsync(`const done = arguments[arguments.length - 1];
        const w = document.querySelector('.canvas-wrapper');
        w.scrollLeft = arguments[0];
        w.scrollTop = arguments[1];
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const c = document.querySelector('.canvas');
          const r = c.getBoundingClientRect();
          const v = w.getBoundingClientRect();
          done({ x: r.left + c.clientLeft, y: r.top + c.clientTop, vx: v.left + w.clientLeft, vy: v.top + w.clientTop,
                 vw: w.clientWidth, vh: w.clientHeight, sl: w.scrollLeft, st: w.scrollTop });
        }));`, [left, top]);
      // The window can still show the scroll position before for a frame or two after the page's
      // own frames (the view is drawn in the shell's process): shot until two in a row agree.
      let png = await app.screenshot();
      for (let tries = 0; tries < 5; tries++) {
        const again = await app.screenshot();
        if (again.equals(png)) break;
        png = again;
      }
      const shot = decodePng(png);
      const ox = Math.floor(g.x);
      const oy = Math.floor(g.y);
      const frac = { x: g.x - ox, y: g.y - oy };
      if (origin) assert.ok(Math.abs(origin.x - frac.x) < 0.02 && Math.abs(origin.y - frac.y) < 0.02, 'the page keeps its sub-pixel place while scrolled');
      origin = frac;
      const fromX = Math.max(ox, Math.ceil(g.vx), 0);
      const fromY = Math.max(oy, Math.ceil(g.vy), 0);
      const toX = Math.min(ox + width, Math.floor(g.vx + g.vw), shot.width);
      const toY = Math.min(oy + height, Math.floor(g.vy + g.vh), shot.height);
      if (toX > fromX && toY > fromY) {
        blit(shot, fromX, fromY, toX - fromX, toY - fromY, page, fromX - ox, fromY - oy);
        for (let y = fromY - oy; y < toY - oy; y++) done.fill(1, y * width + fromX - ox, y * width + toX - ox);
      }
      if (left + view.cw >= view.sw) break;
    }
    if (top + view.ch >= view.sh) break;
  }
  // Every pixel of the page itself was seen: the whole page can be scrolled into view.
  const pageW = Math.floor(210 * z + origin.x);
  const pageH = Math.floor(297 * z + origin.y);
  for (let y = Math.ceil(origin.y); y < pageH; y++)
    for (let x = Math.ceil(origin.x); x < pageW; x++) assert.ok(done[y * width + x], `page pixel ${x},${y} was never in view at zoom ${z}`);
  return { image: page, offset: origin };
}

/** An extent measured in a shot, moved back to page millimetres. */
const shift = (e, offset, z) =>
  e && { left: e.left - offset.x / z, right: e.right - offset.x / z, top: e.top - offset.y / z, bottom: e.bottom - offset.y / z };

function renderPdf(pdf, z, name) {
  const file = path.join(work, `${name}.pdf`);
  writeFileSync(file, pdf);
  const out = path.join(work, `${name}-${z}`);
  execFileSync('pdftoppm', ['-r', String(z * 25.4), '-singlefile', file, out]);
  return decodePpm(readFileSync(`${out}.ppm`));
}

before(async () => {
  app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
  await reachEditor();
});
after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

for (const angle of [30, 45]) {
  test(`the canvas matches the PDF at every zoom, watermark at ${angle} degrees`, async () => {
    const file = path.join(work, `overlay-${angle}.json`);
    writeFileSync(file, JSON.stringify(design(angle)));
    await openDesign(
      file,
      `document.querySelectorAll('.text-element').length === 3 && document.querySelector('.qr-preview') && document.querySelector('.image-preview') && document.querySelector('.canvas-watermark')?.dataset.angle === '${angle}'`,
    );
    assert.equal(await app.execute("return document.querySelector('.template-lines').dataset.lineCount"), '25');
    const pdf = await exportPdf(path.join(work, `overlay-${angle}.pdf`));
    const failures = [];
    const report = [];
    for (const z of ZOOMS) {
      await setZoom(z);
      const { image: canvas, offset } = await shootPage(z);
      const paper = renderPdf(pdf, z, `overlay-${angle}`);
      assert.ok(Math.abs(paper.width - 210 * z) <= 1 && Math.abs(paper.height - 297 * z) <= 1, `render ${paper.width}×${paper.height}`);
      if (shots) {
        writeFileSync(path.join(shots, `overlay-${angle}-${z}-canvas.png`), encodePng(canvas));
        writeFileSync(path.join(shots, `overlay-${angle}-${z}-pdf.png`), encodePng(paper));
        writeFileSync(path.join(shots, `overlay-${angle}-${z}-pair.png`), encodePng(sideBySide(canvas, paper)));
      }
      for (const [name, { colour, box }] of Object.entries(windows(angle))) {
        const a = shift(extent(canvas, z, box.map((v, i) => v + (i % 2 ? offset.y : offset.x) / z), colour), offset, z);
        const b = extent(paper, z, box, colour);
        if (!a || !b) {
          failures.push(`${name} at zoom ${z}: ${a ? '' : 'not on the canvas '}${b ? '' : 'not in the PDF'}`);
          continue;
        }
        report.push(`${angle}° z=${z} ${name}: ` + ['left', 'top', 'right', 'bottom'].map((e) => `${e} ${(a[e] - b[e]).toFixed(2)}`).join(' '));
        for (const edge of ['left', 'top', 'right', 'bottom']) {
          const d = a[edge] - b[edge];
          if (Math.abs(d) > (name === 'watermark' ? watermarkTolerance(z) : tolerance(z)))
            failures.push(`${name} ${edge} at zoom ${z}: canvas ${a[edge].toFixed(2)} mm, PDF ${b[edge].toFixed(2)} mm`);
        }
      }
      const box = windows(angle).watermark.box;
      const onCanvas = inkAngle(canvas, z, box);
      const onPaper = inkAngle(paper, z, box);
      report.push(`${angle}° z=${z} watermark angle: canvas ${onCanvas.toFixed(2)}, PDF ${onPaper.toFixed(2)}`);
      if (Math.abs(onCanvas - onPaper) > 1) failures.push(`watermark angle at zoom ${z}: canvas ${onCanvas.toFixed(2)}°, PDF ${onPaper.toFixed(2)}°`);
      // The lines, in a column no element crosses.
      const ruledCanvas = lineRows(canvas, z, MARGIN + 2 + offset.x / z).map((y) => y - offset.y / z);
      const ruledPaper = lineRows(paper, z, MARGIN + 2);
      if (ruledCanvas.length !== ruledPaper.length) failures.push(`lines at zoom ${z}: ${ruledCanvas.length} on the canvas, ${ruledPaper.length} in the PDF`);
      else
        ruledCanvas.forEach((y, i) => {
          if (Math.abs(y - ruledPaper[i]) > tolerance(z)) failures.push(`line ${i} at zoom ${z}: canvas ${y.toFixed(2)} mm, PDF ${ruledPaper[i].toFixed(2)} mm`);
        });
    }
    if (process.env.PAGEMINT_E2E_REPORT) console.log(report.join('\n'));
    assert.deepEqual(failures, []);
  });
}

test('a preset with a line spacing of 0.0001 mm opens, the window keeps answering, and the canvas counts its lines by the composer\'s rule', async () => {
  const tiny = design(30);
  tiny.template.lineSpacing = 0.0001;
  delete tiny.template.watermark;
  const file = path.join(work, 'tiny.json');
  writeFileSync(file, JSON.stringify(tiny));
  await openDesign(file, "document.querySelector('.template-lines')?.dataset.lineCount !== '25'");
  const count = Number(await app.execute("return document.querySelector('.template-lines').dataset.lineCount"));
  // The rule shared with the composer, in single-precision points.
  const f = Math.fround;
  const pt = f(2.83465);
  const h = f(f(f(841.89105) - f(MARGIN * pt)) - f(MARGIN * pt));
  const rule = Math.min(3_000_000, Math.floor(f(h / f(f(0.0001) * pt))));
  assert.equal(count, rule);
  assert.equal(await app.execute("return document.querySelectorAll('.template-lines *').length"), 1, 'one drawing for all lines');
  // Still answering: a round trip through the page and a zoom change land at once.
  const started = Date.now();
  await setZoom(1);
  assert.ok(Date.now() - started < 5000, 'the zoom changed within 5 s');
});

// Texts of several lines whose characters come from a face other than their own: each line is
// stepped by the text's own face on paper, and so on the canvas. One breaks at a lone CR and one
// at CR LF, as the paper does.
const FALLBACK_LINES = [
  // Characters of little height, so the printed lines stay apart to be measured.
  { id: 'cjk-helvetica', text: 'ace 一二\rwax 二一\r\nmew 一三\nzoo 二三', font: 'Helvetica', colour: 'red', color: RED },
  { id: 'arabic-lato', text: 'مرحبا Lato\nسطر ثان\nسطر ثالث\nسطر رابع', font: 'Lato', colour: 'blue', color: BLUE },
  { id: 'hangul-roboto', text: '한국어 Roboto\n둘째 줄\n셋째 줄\n넷째 줄', font: 'Roboto', colour: 'green', color: GREEN },
  { id: 'hebrew-anton', text: 'שלום Anton\nשורה שנייה\nשורה שלישית\nשורה רביעית', font: 'Anton', colour: 'teal', color: TEAL },
  // Scripts with faces of their own, drawn on the canvas with the faces that print them.
  { id: 'hindi-anton', text: 'नमस्ते दुनिया\nधन्यवाद मित्र\nशुभ दिन\nफिर मिलेंगे', font: 'Anton', colour: 'qr', color: PURPLE },
  { id: 'thai-amharic-lato', text: 'สวัสดีครับ Lato\nሰላም ለዓለም\nขอบคุณ\nእንኳን ደህና መጡ', font: 'Lato', colour: 'watermark', color: ORANGE },
];
const FALLBACK_STEP_MM = 45;

function fallbackDesign() {
  const d = design(30);
  delete d.template.watermark;
  // No ruled lines: they would cross the ink measured.
  d.template.lineSpacing = 0;
  d.template.qrCodeElements = [];
  d.template.imageElements = [];
  d.template.textElements = FALLBACK_LINES.map(({ id, text, font, color }, k) => ({
    id, text, font, font_size: 16, color, position: { x: 10, y: 250 - k * FALLBACK_STEP_MM },
  }));
  return d;
}

/**
 * The `count` lines of `colour` inside `box` (mm), top and bottom of each in mm: the inked bands
 * of rows, parted at the widest gaps (a line's marks can stand apart from its letters). Fewer
 * bands than lines gives what there is.
 */
function inkLines(image, z, box, colour, count) {
  const bands = rowBands(image, z, box, colour);
  if (bands.length <= count) return bands;
  const cuts = bands
    .slice(1)
    .map((b, i) => ({ at: i + 1, gap: b.top - bands[i].bottom }))
    .sort((p, q) => q.gap - p.gap)
    .slice(0, count - 1)
    .map((c) => c.at)
    .sort((p, q) => p - q);
  return [0, ...cuts].map((from, i) => ({ top: bands[from].top, bottom: bands[(cuts[i] ?? bands.length) - 1].bottom }));
}

/** The ink-weighted middle row of `colour` between `top` and `bottom` (mm) inside `box`'s columns, in mm. */
function inkMiddle(image, z, box, colour, top, bottom) {
  const f = coverage[colour];
  const [x0, , x1] = box.map((v) => Math.round(v * z));
  let weight = 0;
  let sum = 0;
  for (let y = Math.max(0, Math.floor(top * z)); y < Math.min(image.height, Math.ceil(bottom * z)); y++) {
    for (let x = Math.max(0, x0); x < Math.min(image.width, x1); x++) {
      const i = (y * image.width + x) * 3;
      const c = Math.max(0, Math.min(1, f(image.data[i], image.data[i + 1], image.data[i + 2])));
      weight += c;
      sum += c * (y + 0.5);
    }
  }
  return sum / weight / z;
}

/** Each inked band of rows of `colour` inside `box` (mm), top and bottom in mm. */
function rowBands(image, z, box, colour, floor = 0.2) {
  const f = coverage[colour];
  const [x0, y0, x1, y1] = box.map((v) => Math.round(v * z));
  const rows = [];
  for (let y = Math.max(0, y0); y < Math.min(image.height, y1); y++) {
    let c = 0;
    for (let x = Math.max(0, x0); x < Math.min(image.width, x1); x++) {
      const i = (y * image.width + x) * 3;
      c = Math.max(c, Math.min(1, f(image.data[i], image.data[i + 1], image.data[i + 2])));
    }
    rows.push([y, c]);
  }
  const bands = [];
  let open = null;
  for (const [y, c] of rows) {
    if (c >= floor) {
      if (!open) open = { top: y + 1 - c, bottom: y + c };
      else open.bottom = y + c;
    } else if (open) {
      bands.push(open);
      open = null;
    }
  }
  if (open) bands.push(open);
  return bands.map((b) => ({ top: b.top / z, bottom: b.bottom / z }));
}

test('lines with fallback faces keep the paper\'s line step on the canvas at zoom 2', async () => {
  const z = 2;
  const file = path.join(work, 'fallback-lines.json');
  writeFileSync(file, JSON.stringify(fallbackDesign()));
  await openDesign(file, `document.querySelectorAll('.text-element').length === ${FALLBACK_LINES.length} && !document.querySelector('.qr-element')`);
  const pdf = await exportPdf(path.join(work, 'fallback-lines.pdf'));
  await setZoom(z);
  const { image: canvas, offset } = await shootPage(z);
  const paper = renderPdf(pdf, z, 'fallback-lines');
  if (shots) {
    writeFileSync(path.join(shots, 'fallback-lines-pair.png'), encodePng(sideBySide(canvas, paper)));
    writeFileSync(path.join(shots, 'fallback-lines.pdf'), pdf);
  }
  const failures = [];
  const report = [];
  FALLBACK_LINES.forEach(({ id, text, colour }, k) => {
    // First baseline 27 mm below the page's top, then 45 mm apart; a window around each text.
    const top = MARGIN + 257 - (250 - k * FALLBACK_STEP_MM) - 8;
    const box = [MARGIN + 4, top, 150, top + FALLBACK_STEP_MM - 4];
    const lines = text.split(/\r\n?|\n/).length;
    const a = inkLines(canvas, z, box.map((v, i) => v + (i % 2 ? offset.y : offset.x) / z), colour, lines).map((b) => ({
      top: b.top - offset.y / z,
      bottom: b.bottom - offset.y / z,
    }));
    const b = inkLines(paper, z, box, colour, lines);
    if (b.length !== lines) failures.push(`${id}: ${b.length} lines in the PDF, ${lines} typed`);
    // The same faces give the lines the same lengths.
    const wide = shift(extent(canvas, z, box.map((v, i) => v + (i % 2 ? offset.y : offset.x) / z), colour), offset, z);
    const printed = extent(paper, z, box, colour);
    if (!wide || !printed) failures.push(`${id}: ${wide ? '' : 'not on the canvas '}${printed ? '' : 'not in the PDF'}`);
    else
      for (const edge of ['left', 'right'])
        if (Math.abs(wide[edge] - printed[edge]) > tolerance(z)) failures.push(`${id} ${edge}: canvas ${wide[edge].toFixed(2)} mm, PDF ${printed[edge].toFixed(2)} mm`);
    if (a.length !== b.length) {
      failures.push(`${id}: ${a.length} lines on the canvas, ${b.length} in the PDF`);
      return;
    }
    // Each line's ink-weighted middle, which edge smoothing does not move. Both rasterisers put
    // a line's baseline on a whole pixel (half a millimetre at zoom 2), so a line may stand up
    // to a pixel off by rounding alone; what must not happen is a gap that grows line by line.
    const shifted = box.map((v, i) => v + (i % 2 ? offset.y : offset.x) / z);
    const offsets = a.map((line, n) => {
      const onCanvas = inkMiddle(canvas, z, shifted, colour, line.top + offset.y / z, line.bottom + offset.y / z) - offset.y / z;
      const onPaper = inkMiddle(paper, z, box, colour, b[n].top, b[n].bottom);
      report.push(`${id} line ${n + 1}: canvas ${onCanvas.toFixed(2)} mm, PDF ${onPaper.toFixed(2)} mm, off by ${(onCanvas - onPaper).toFixed(2)} mm`);
      if (Math.abs(onCanvas - onPaper) > 1) failures.push(`${id} line ${n + 1}: canvas ${onCanvas.toFixed(2)} mm, PDF ${onPaper.toFixed(2)} mm`);
      return onCanvas - onPaper;
    });
    // The drift per line: the least-squares slope of the offsets over the line numbers.
    const mean = (values) => values.reduce((sum, v) => sum + v, 0) / values.length;
    const ns = offsets.map((_, n) => n);
    const mn = mean(ns);
    const mo = mean(offsets);
    const slope = ns.reduce((sum, n, i) => sum + (n - mn) * (offsets[i] - mo), 0) / ns.reduce((sum, n) => sum + (n - mn) ** 2, 0);
    report.push(`${id}: drift ${slope.toFixed(2)} mm per line`);
    if (Math.abs(slope) > 0.25) failures.push(`${id}: the canvas drifts from the PDF by ${slope.toFixed(2)} mm per line`);
  });
  if (process.env.PAGEMINT_E2E_REPORT) console.log(report.join('\n'));
  assert.deepEqual(failures, []);
});

/** The stroked lines in a PDF's page content: one "m … l S" path each. */
function strokedLines(pdf, name) {
  const file = path.join(work, `${name}.pdf`);
  const qdf = path.join(work, `${name}-qdf.pdf`);
  writeFileSync(file, pdf);
  execFileSync('qpdf', ['--qdf', '--object-streams=disable', file, qdf]);
  return readFileSync(qdf, 'latin1').match(/ l\nS\n/g)?.length ?? 0;
}

test('the canvas counts the lines the PDF draws', async () => {
  // Spacings whose counts stay under any cap, one of them an exact fit that only the
  // composer's single-precision points decide.
  for (const [spacing, offsets] of [
    [0.5, [0, 0]],
    [257 / 25, [0, 0]],
    [7.3, [3.3, 4.1]],
  ]) {
    const d = design(30);
    d.template.lineSpacing = spacing;
    [d.template.lineStartOffset, d.template.lineEndOffset] = offsets;
    delete d.template.watermark;
    const file = path.join(work, `lines-${spacing}.json`);
    writeFileSync(file, JSON.stringify(d));
    const before = await app.execute("return document.querySelector('.template-lines').dataset.lineCount");
    await openDesign(file, `document.querySelector('.template-lines')?.dataset.lineCount !== ${JSON.stringify(before)} && !document.querySelector('.canvas-watermark')`);
    const count = Number(await app.execute("return document.querySelector('.template-lines').dataset.lineCount"));
    const pdf = await exportPdf(path.join(work, `lines-${spacing}.pdf`));
    assert.equal(count, strokedLines(pdf, `lines-${spacing}`), `spacing ${spacing}`);
  }
});
