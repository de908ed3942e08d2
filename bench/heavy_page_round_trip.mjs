// The heavy page end to end through the real window: eight 3000 x 2000 JPEG photos (about
// 14 MB, made in the page with its own JPEG encoder) on one design, turned into a PDF by the
// page's bridge (generatePDF: conversion, invoke, answer as bytes) and timed in the page, next to
// the native composition time the application logs for the same run. A first export of photos
// the page never handed over, a first export of photos handed over as they were placed (as the
// app does), then repeated exports.
//   node bench/heavy_page_round_trip.mjs [binary, default build/test/pagemint] [runs, default 5]
// Needs a display (bench/heavy_page_round_trip.sh runs it under xvfb-run when there is none).

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { launch } from '../tests/e2e/driver.mjs';
import { DRAW_PHOTO } from './pictures.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const bin = resolve(process.argv[2] ?? join(root, 'build', 'test', 'pagemint'));
const runs = Number(process.argv[3] ?? 5);

/** The bridge, model and readiness modules bundled from source, put on window.__BRIDGE_UNDER_TEST__. */
async function bridgeScript(workDir) {
  const require = createRequire(join(root, 'frontend', 'package.json'));
  const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);
  const source = (p) => JSON.stringify(join(root, 'frontend', 'foundation', p));
  const entry = join(workDir, 'entry.ts');
  writeFileSync(
    entry,
    `import * as bridge from ${source('bridge/index.ts')}
     import * as model from ${source('model/index.ts')}
     import * as readiness from ${source('readiness.ts')}
     ;(window as any).__BRIDGE_UNDER_TEST__ = { bridge, model, readiness }
`,
  );
  const bundle = await rolldown({ input: entry, platform: 'browser', logLevel: 'silent' });
  const { output } = await bundle.generate({ format: 'iife', codeSplitting: false });
  await bundle.close();
  return output[0].code;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const work = mkdtempSync(join(tmpdir(), 'pagemint-heavy-'));
process.env.PAGEMINT_LOG ??= 'info';
const app = await launch({ bin });
try {
  await app.execute(await bridgeScript(work));
  const setup = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => {
       ${DRAW_PHOTO}
       const B = window.__BRIDGE_UNDER_TEST__;
       await B.readiness.initializeIPC();
       const photos = [];
       for (let k = 0; k < 8; k++) {
         const c = drawPhoto(k);
         const blob = await new Promise((r) => c.toBlob(r, 'image/jpeg', 0.8));
         // The app's state holds image bytes as plain lists of numbers.
         photos.push(Array.from(new Uint8Array(await blob.arrayBuffer())));
       }
       const images = photos.map((image_data, k) => ({
         type: 'image', id: 'photo-' + k, image_data, width: 90, height: null,
         position: { x: 10 + (k % 2) * 100, y: 10 + Math.floor(k / 2) * 68 },
       }));
       window.__HEAVY__ = {
         lineSpacing: 9, margins: { top: 20, bottom: 20, left: 18, right: 18 }, lineStartOffset: 5, lineEndOffset: 3,
         qrCodeElements: [], textElements: [], imageElements: images, watermark: null,
       };
       return photos.map((p) => p.length);
     })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    [],
    300000,
  );
  if (setup.error) throw new Error(setup.error);
  const mb = setup.reduce((a, b) => a + b, 0) / 1e6;
  console.log(`binary: ${bin}`);
  console.log(`photos: 8 JPEGs of 3000x2000, ${mb.toFixed(1)} MB in all`);

  const native = () =>
    [...app.log.join('').matchAll(/PDF generation completed.*?duration_ms[=:]\s*"?([\d.]+)/g)].map((m) => Number(m[1]));
  // The app hands a design's photos to the shell as they are placed (the design store calls the
  // bridge's keep); an export then names them. Fresh lists, handed over at once, then exported.
  const handOver = async () => {
    const seen = native().length;
    const r = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const B = window.__BRIDGE_UNDER_TEST__;
         const H = window.__HEAVY__;
         H.imageElements = H.imageElements.map((e) => ({ ...e, image_data: e.image_data.slice() }));
         let t = performance.now();
         await B.bridge.handOverDesignBytes(H.imageElements, []);
         const hand = performance.now() - t;
         t = performance.now();
         await B.bridge.generatePDF(H);
         return { hand, first: performance.now() - t };
       })().then(done, (e) => done({ error: String(e && e.stack || e) }));`,
      [],
      300000,
    );
    if (r.error) throw new Error(r.error);
    for (let k = 0; k < 40 && native().length === seen; k++) await new Promise((res) => setTimeout(res, 50));
    return { ...r, native: native()[seen] };
  };

  const rows = [];
  for (let i = 0; i <= runs; i++) {
    const seen = native().length;
    const r = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const B = window.__BRIDGE_UNDER_TEST__;
       const t = performance.now();
       B.bridge.generatePDF(window.__HEAVY__).then(
         (pdf) => done({ ms: performance.now() - t, size: pdf.length, typed: pdf instanceof Uint8Array }),
         (e) => done({ error: String(e && e.message || e) }));`,
      [],
      300000,
    );
    if (r.error) throw new Error(r.error);
    for (let k = 0; k < 40 && native().length === seen; k++) await new Promise((res) => setTimeout(res, 50));
    const n = native()[seen];
    if (i === 0) {
      console.log(`first export, photos not handed over before: round trip ${r.ms.toFixed(0)} ms, native ${n?.toFixed(0)} ms, PDF ${(r.size / 1e6).toFixed(1)} MB`);
      const h = await handOver();
      console.log(`photos handed over as placed: ${h.hand.toFixed(0)} ms in the background; the first export then: round trip ${h.first.toFixed(0)} ms, native ${h.native?.toFixed(0)} ms, ratio ${(h.first / h.native).toFixed(2)}`);
      continue;
    }
    rows.push({ round: r.ms, native: n });
    console.log(`run ${i}: round trip ${r.ms.toFixed(0)} ms, native composition ${n?.toFixed(0)} ms, ratio ${(r.ms / n).toFixed(2)}`);
    // With PAGEMINT_LOG=debug the shell also tells how long the body waited and took to read.
    const reads = [...app.log.join('').matchAll(/Invoke body read.*generate_pdf.*/g)];
    if (reads.length) console.log(`  ${reads[reads.length - 1][0]}`);
  }
  // Where the page's share goes: one pass over the photos' lists (what the bridge does to pick
  // the bytes out), and a direct invoke of the converted design.
  const parts = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     (async () => {
       const B = window.__BRIDGE_UNDER_TEST__;
       const photos = window.__HEAVY__.imageElements.map((e) => e.image_data);
       let t = performance.now();
       for (const p of photos) { const u = new Uint8Array(p.length); for (let i = 0; i < p.length; i++) u[i] = p[i]; }
       const copy = performance.now() - t;
       t = performance.now();
       const template = B.model.convertTemplateToBackend(window.__HEAVY__);
       const convert = performance.now() - t;
       t = performance.now();
       await window.__DESKHOST_INTERNALS__.invoke('generate_pdf', { template, cancellationTokenId: null }, { rawBytes: true });
       const invoke = performance.now() - t;
       return { copy, convert, invoke };
     })().then(done, (e) => done({ error: String(e) }));`,
    [],
    300000,
  );
  console.log(`in the page: one pass over the photo lists ${parts.copy?.toFixed(0)} ms, conversion ${parts.convert?.toFixed(0)} ms, bare invoke ${parts.invoke?.toFixed(0)} ms`);
  const rt = median(rows.map((r) => r.round));
  const nt = median(rows.map((r) => r.native));
  console.log(`median: round trip ${rt.toFixed(0)} ms, native composition ${nt.toFixed(0)} ms, ratio ${(rt / nt).toFixed(2)}`);
} finally {
  await app.close();
  rmSync(work, { recursive: true, force: true });
}
