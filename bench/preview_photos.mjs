// The print preview of designs with and without photos, in the real window (test build, Xvfb):
//   preview N    "Preview" until its first page is drawn and Print can be pressed, for the design
//                of twenty texts and a QR code alone (N = 0) and with the eight 3000x2000 photos
//                (N = 8); with the longest main-thread stall seen meanwhile
// Goal on an idle machine: with photos within 2x of without, no stall over 500 ms.
//
//   PAGEMINT_BIN=build/test/pagemint xvfb-run -a -s "-screen 0 1600x1000x24" node bench/preview_photos.mjs
// Prints one JSON line per measure (the best of three runs) and the load average.

import { benchSession, load, MONITOR, openDesign, photos, round, sleep, writeDesigns } from './pictures.mjs';

const { dir, answers, app, ui, close } = await benchSession();

/** Opens the preview, waits for its first page, closes it; the time and the longest stall. */
async function preview() {
  await app.execute(MONITOR);
  const start = Date.now();
  await ui.click('button[aria-label="Open print preview"]');
  await ui.until(
    "document.querySelector('.pdf-preview-frame--ready') !== null && document.querySelector('.print-button').disabled === false",
    180000,
  );
  const ms = Date.now() - start;
  await sleep(300);
  const gaps = await app.execute('window.__stalls.running = false; return window.__stalls.gaps');
  await ui.click('.close-button');
  await ui.until("document.querySelector('.print-preview-dialog') === null");
  return { ms, maxStallMs: round(Math.max(0, ...gaps)) };
}

try {
  const files = writeDesigns(dir, await photos(app));
  const results = {};
  for (const [name, pictures] of [['none', 0], ['jpegs', 8]]) {
    await openDesign(app, ui, answers, files[name], pictures);
    await sleep(1000);
    for (let i = 0; i < 3; i++) {
      (results[name] ??= []).push(await preview());
      await sleep(500);
    }
  }
  const best = (runs) => runs.reduce((a, b) => (b.ms < a.ms ? b : a));
  const base = best(results.none).ms;
  for (const [name, count] of [['none', 0], ['jpegs', 8]]) {
    const r = best(results[name]);
    const worstStall = Math.max(...results[name].map((x) => x.maxStallMs));
    console.log(JSON.stringify({ measure: `preview ${count}`, ...r, worstStallMs: worstStall, ratio: round(r.ms / base), load: load() }));
  }
} finally {
  await close();
}
