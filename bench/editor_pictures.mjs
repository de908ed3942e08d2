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

import { benchSession, dragFps, keyToPaint, load, openDesign, photos, round, sleep, writeDesigns } from './pictures.mjs';

const keys = async (app, ui) => {
  const { medianMs, p90Ms } = await keyToPaint(app, ui, '.text-element', 30);
  return { medianMs, p90Ms };
};

const { dir, answers, app, ui, close } = await benchSession();
try {
  const files = writeDesigns(dir, await photos(app), { png: true });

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
  console.log(JSON.stringify({ measure: 'keys, 8 photos', ...(await keys(app, ui)), load: load() }));
  await openDesign(app, ui, answers, files.none, 0);
  await sleep(1000);
  console.log(JSON.stringify({ measure: 'keys, no photos', ...(await keys(app, ui)), load: load() }));
} finally {
  await close();
}
