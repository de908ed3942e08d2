// "Open Template" of designs with pictures in the real window (test build, under Xvfb), in more
// detail than bench/editor_pictures.mjs: per design, the best of several opens of
//   placedMs   click to the design's twenty texts on the canvas (file read, parsed, applied)
//   drawnMs    click to every picture drawn
//   maxStallMs the longest main-thread stall seen (gap between ticks of a message-channel loop)
// and the ratio of drawnMs to the design without pictures.
//
//   PAGEMINT_BIN=build/test/pagemint xvfb-run -a -s "-screen 0 1600x1000x24" node bench/editor_open.mjs [rounds]

import { statSync } from 'node:fs';

import { DRAWN, MONITOR, benchSession, chooseTemplate, load, photos, round, sleep, writeDesigns } from './pictures.mjs';

const rounds = Number(process.argv[2]) || 3;

// Timestamps in the page: the texts placed, the pictures drawn (polled every frame).
const WATCH = `
  const w = window.__open = { start: performance.now(), placed: 0, drawn: 0, stalls: [] };
  w.clickedAt = performance.timeOrigin + w.start;
  // Where in the open each stall falls: [ms from the click, length].
  let last = performance.now();
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 50) w.stalls.push([Math.round(last - w.start), Math.round(now - last)]);
    last = now;
    if (!w.drawn) setTimeout(() => ch.port2.postMessage(0), 4);
  };
  ch.port2.postMessage(0);
  const pictures = arguments[0];
  const drawn = () => ${DRAWN.replace('arguments[0]', 'pictures')};
  const tick = () => {
    const now = performance.now();
    if (!w.placed && document.querySelectorAll('.text-element:not([data-old])').length === 20) w.placed = now;
    if (w.placed && drawn()) { w.drawn = now; return; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
`;

async function openDesign(app, ui, answers, file, pictures) {
  // The design on the canvas goes first, so that the one opened is placed anew.
  await app.execute("document.querySelectorAll('.text-element').forEach((e) => e.setAttribute('data-old', '1'))");
  await app.execute(MONITOR);
  await app.execute(WATCH, [pictures]);
  await chooseTemplate(app, ui, answers, file);
  await ui.until('window.__open.drawn > 0', 180000);
  await sleep(300);
  const w = await app.execute('return window.__open');
  const gaps = await app.execute('window.__stalls.running = false; return window.__stalls.gaps');
  return {
    placedMs: round(w.placed - w.start),
    drawnMs: round(w.drawn - w.start),
    maxStallMs: round(Math.max(0, ...gaps)),
    stallsOver200: gaps.filter((g) => g > 200).length,
    stalls: w.stalls,
    clickedAt: new Date(w.clickedAt).toISOString(),
  };
}

const { dir, answers, app, ui, close } = await benchSession();
try {
  const files = writeDesigns(dir, await photos(app), { png: true });
  const pictures = { none: 0, jpegs: 8, png: 1 };
  const runs = { none: [], jpegs: [], png: [] };
  for (let r = 0; r < rounds; r++) {
    for (const name of ['none', 'jpegs', 'png']) {
      runs[name].push(await openDesign(app, ui, answers, files[name], pictures[name]));
      await sleep(500);
    }
  }
  // Every open, with where its stalls fell.
  if (process.env.PAGEMINT_BENCH_DETAIL) for (const name of ['none', 'jpegs', 'png']) console.log(name, JSON.stringify(runs[name]));
  const best = (list) => list.reduce((a, b) => (b.drawnMs < a.drawnMs ? b : a));
  const base = best(runs.none).drawnMs;
  for (const name of ['none', 'jpegs', 'png']) {
    const r = best(runs[name]);
    const worstStall = Math.max(...runs[name].map((x) => x.maxStallMs));
    console.log(JSON.stringify({
      measure: `open ${name}`,
      fileMB: round(statSync(files[name]).size / 1e6),
      ...r,
      worstStallMs: worstStall,
      ratio: round(r.drawnMs / base),
      load: load(),
    }));
  }
  // With the shell's debug log on (PAGEMINT_LOG=debug), what it says about each read.
  if (process.env.PAGEMINT_BENCH_DETAIL) for (const line of app.log.join('').split('\n')) if (/Preset read/.test(line)) console.log(line.trim());
} finally {
  await close();
}
