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

import { benchSession, dragFps, keyToPaint, load, openDesign, photos, sleep, writeDesigns } from './pictures.mjs';

const KEY_COUNT = Number(process.env.PAGEMINT_BENCH_KEYS ?? 60);
const fps = async (...drag) => ({ fps: (await dragFps(...drag)).fps });

const { dir, answers, app, ui, close } = await benchSession();
try {
  const files = writeDesigns(dir, await photos(app));

  await openDesign(app, ui, answers, files.jpegs, 8);
  await sleep(1000);
  console.log(JSON.stringify({ measure: 'drag text, 8 photos', ...(await fps(app, ui, '.text-element', 0.1, 120)), load: load() }));
  await sleep(500);
  console.log(JSON.stringify({ measure: 'drag QR, 8 photos', ...(await fps(app, ui, '.qr-element', 0.3, -120)), load: load() }));
  await sleep(500);
  console.log(JSON.stringify({ measure: 'keys, 8 photos', ...(await keyToPaint(app, ui, '.text-element', KEY_COUNT)), load: load() }));

  await openDesign(app, ui, answers, files.none, 0);
  await sleep(1000);
  console.log(JSON.stringify({ measure: 'keys, no photos', ...(await keyToPaint(app, ui, '.text-element', KEY_COUNT)), load: load() }));
} finally {
  await close();
}
