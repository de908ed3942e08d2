// Hand-made preset files that ask the editor for much, in the real window (test build, under Xvfb):
//   texts-N     "Open Template" of N short texts until all N are on the canvas, or until the
//               file is refused; with the longest main-thread stall seen meanwhile
//   long-text   the same for one text of the given length
//   select      with 500 texts, one of 10,000 characters among them: a click on that text's
//               entry in the element list until the text panel shows it
//   long-texts  5,000 texts of 10,000 characters each (a 50 MB file): opened three times, the
//               longest stall of each (goal: under 500 ms)
//
//   PAGEMINT_BIN=build/test/pagemint xvfb-run -a -s "-screen 0 1600x1000x24" node bench/preset_bounds.mjs [measure...]
// With measures named (texts, long-text, select, long-texts), only those run.
// Prints one JSON line per measure and the load average.

import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch } from '../tests/e2e/driver.mjs';
import { EditorUi } from '../tests/e2e/editorUi.mjs';
import { MONITOR } from './pictures.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const REFUSED = 'Invalid template preset file format';

const text = (content, i) => ({
  text: content,
  font: 'Helvetica',
  font_size: 12,
  color: [0, 0, 0],
  position: { x: 10 + (i % 20) * 8, y: 30 + (Math.floor(i / 20) % 28) * 9 },
});


const work = mkdtempSync(join(tmpdir(), 'pagemint-bench-bounds-'));
const answers = join(work, 'dialog-answers.txt');
writeFileSync(answers, '');
let files = 0;
const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
const ui = new EditorUi(app);

async function open(textElements) {
  const file = join(work, `preset-${files++}.json`);
  writeFileSync(file, JSON.stringify({ version: '1.0', template: { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, textElements }, metadata: {} }));
  appendFileSync(answers, JSON.stringify(file) + '\n');
  await ui.until(`!document.body.innerText.includes('${REFUSED}')`, 30000);
  await app.execute(MONITOR);
  const start = Date.now();
  await ui.openTemplate();
  const deadline = Date.now() + 3000;
  while (Date.now() < deadline) {
    if (await app.execute("const b = document.querySelector('.confirmation-dialog-button--confirm'); if (b) { b.click(); return true } return false")) break;
    await sleep(20);
  }
  // Loaded: the file's last text is the canvas's last (a long line is drawn up to the page's edge).
  const last = JSON.stringify(textElements[textElements.length - 1].text);
  await ui.until(
    `document.body.innerText.includes('${REFUSED}') || (document.querySelectorAll('.text-element').length === ${textElements.length} &&
      ((shown) => shown.length > 0 && ${last}.startsWith(shown))([...document.querySelectorAll('.text-element')].pop().textContent))`,
    180000,
  );
  const ms = Date.now() - start;
  const refused = await app.execute(`return document.body.innerText.includes('${REFUSED}')`);
  await sleep(300);
  const gaps = await app.execute('window.__stalls.running = false; return window.__stalls.gaps');
  return { ms, refused, maxStallMs: Math.round(Math.max(0, ...gaps)) };
}

/** A click on the element list's last entry (a text of `length`) until the text panel holds all of it. */
async function selectLast(length) {
  await app.execute(`const items = document.querySelectorAll('.element-item');
    items[items.length - 1].setAttribute('data-e2e', 'last');`);
  const start = Date.now();
  await ui.click('.element-item[data-e2e="last"]');
  await ui.until(`document.querySelector('#text-content')?.value.length === ${length}`, 180000);
  return Date.now() - start;
}

const asked = process.argv.slice(2);
const wanted = (name) => asked.length === 0 || asked.includes(name);

try {
  await ui.openEmptyDesign();
  if (wanted('long-texts')) {
    for (let run = 1; run <= 3; run++) {
      // Another file each time, so the design before it never passes for the one opened.
      const texts = Array.from({ length: 5000 }, (_, i) => text(`${run}.${i} `.padEnd(10000, 'abcdefghij klmnopqrst '), i));
      console.log(JSON.stringify({ measure: `texts-5000-of-10000-chars, open ${run}`, ...(await open(texts)) }));
    }
  }
  for (const n of wanted('texts') ? [500, 8000, 20000] : []) {
    const texts = Array.from({ length: n }, (_, i) => text(`line ${i} of ${n}`, i));
    console.log(JSON.stringify({ measure: `texts-${n}`, ...(await open(texts)) }));
  }
  if (wanted('long-text')) {
    const long = await open([text('a'.repeat(100000), 0)]);
    console.log(JSON.stringify({ measure: 'long-text-100000', ...long }));
    if (!long.refused) console.log(JSON.stringify({ measure: 'select-100000-char-text', ms: await selectLast(100000) }));
  }
  if (wanted('select')) {
    const texts = Array.from({ length: 499 }, (_, i) => text(`line ${i}`, i));
    texts.push(text('b'.repeat(10000), 499));
    console.log(JSON.stringify({ measure: 'texts-500-one-long', ...(await open(texts)) }));
    console.log(JSON.stringify({ measure: 'select-10000-char-text', ms: await selectLast(10000) }));
  }
} finally {
  console.log(JSON.stringify({ loadavg: loadavg().map((v) => Math.round(v * 100) / 100) }));
  await app.close();
  rmSync(work, { recursive: true, force: true });
}
