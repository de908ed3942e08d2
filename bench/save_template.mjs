// Saving a design with eight large photos in the real window (test build, under Xvfb), against a
// plain program writing the same bytes:
//   save        the bridge's saveTemplate, from the call to the file written (the save dialog
//               answered by the test seam), best of three; beside it the way the page wrote the
//               same file before: the preset object (Base64 of the photos in the page), its JSON
//               text, and that text carried whole to the shell's text-file writer
//   plain       the saved file's bytes written again by this process (Node, from memory)
// The photos are first handed over to the shell, as the editor does with the design it shows.
// Goal on an idle machine: save within 1.5x of the plain write.
//
//   PAGEMINT_BIN=build/test/pagemint xvfb-run -a -s "-screen 0 1600x1000x24" node bench/save_template.mjs
// Prints one JSON line per measure and the load average. The photos (4000 x 3000 JPEGs of grain
// on gradients, 6 MB or more each) are made in the page by its own JPEG encoder.

import { appendFileSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { launch } from '../tests/e2e/driver.mjs';
import { load, round } from './pictures.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

async function bridgeScript(dir) {
  const require = createRequire(join(root, 'frontend', 'package.json'));
  const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);
  const source = (p) => JSON.stringify(join(root, 'frontend', 'foundation', p));
  const entry = join(dir, 'entry.ts');
  writeFileSync(
    entry,
    `import * as bridge from ${source('bridge/index.ts')}
     import * as presets from ${source('presets/index.ts')}
     import * as fs from ${source('shell/fs.ts')}
     import * as readiness from ${source('readiness.ts')}
     ;(window as any).__SAVE_BENCH__ = { bridge, presets, fs, readiness }
`,
  );
  const bundle = await rolldown({ input: entry, platform: 'browser', logLevel: 'silent' });
  const { output } = await bundle.generate({ format: 'iife', codeSplitting: false });
  await bundle.close();
  return output[0].code;
}

const dir = mkdtempSync(join(tmpdir(), 'pagemint-save-bench-'));
const answers = join(dir, 'answers.txt');
writeFileSync(answers, '');
const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
const inPage = (body, args = [], timeoutMs = 600000) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1]
     const args = Array.prototype.slice.call(arguments, 0, -1)
     const B = window.__SAVE_BENCH__
     ;(async () => { ${body} })().then((value) => done({ value }), (e) => done({ failure: String(e && e.message || e) }))`,
    args,
    timeoutMs,
  );
try {
  await app.execute(await bridgeScript(dir));
  let r = await inPage('await B.readiness.initializeIPC(); return B.readiness.isIPCConfirmed()');
  if (r.failure || !r.value) throw new Error(`bridge not ready: ${JSON.stringify(r)}`);

  // Eight photos: 4000 x 3000, grain on gradients, as JPEGs of quality 0.92.
  r = await inPage(`
    const photos = []
    for (let k = 0; k < 8; k++) {
      const c = document.createElement('canvas')
      c.width = 4000; c.height = 3000
      const g = c.getContext('2d')
      const img = g.createImageData(4000, 3000)
      const d = img.data
      let seed = 99 + k
      for (let y = 0, i = 0; y < 3000; y++) for (let x = 0; x < 4000; x++, i += 4) {
        seed = (seed * 1103515245 + 12345) >>> 0
        const n = (seed >>> 24) % 96 - 48
        d[i] = (x * 255 / 4000 + n + k * 30) & 255; d[i + 1] = (y * 255 / 3000 + n) & 255
        d[i + 2] = ((x + y) * 40 / 1000 + 90 + n) & 255; d[i + 3] = 255
      }
      g.putImageData(img, 0, 0)
      const blob = await new Promise((resolve) => c.toBlob(resolve, 'image/jpeg', 0.92))
      photos.push(new Uint8Array(await blob.arrayBuffer()))
    }
    window.__photos = photos
    return photos.map((p) => p.length)`);
  if (r.failure) throw new Error(r.failure);
  const photoBytes = r.value;

  const runs = [];
  for (let i = 0; i < 3; i++) {
    const file = join(dir, `saved-${i}.json`);
    appendFileSync(answers, JSON.stringify(file) + '\n');
    r = await inPage(
      `const images = window.__photos.map((bytes, k) => ({ type: 'image', id: 'image-' + k, image_data: bytes, width: 40, height: null,
                                                         position: { x: 5 + (k % 4) * 42, y: 60 + Math.floor(k / 4) * 30 } }))
       const template = { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 } }
       const texts = Array.from({ length: 20 }, (_, t) => ({ type: 'text', id: 'text-' + t, text: 'Line ' + t, font: 'Helvetica',
                                                             font_size: 12, color: [0, 0, 0], position: { x: 5, y: 240 - t * 11 } }))
       // The design's photos are handed to the shell while the user works, as the editor does
       // with every design it shows; then the whole save as the header's button runs it.
       await B.bridge.handOverDesignBytes(images, [])
       let t = performance.now()
       await B.bridge.saveTemplate(template, [], texts, images)
       const saveMs = performance.now() - t
       // Its own two steps: the text in parts, and the shell's write of it.
       t = performance.now()
       const cut = B.presets.serializeTemplateText(template, [], texts, images)
       const cutMs = performance.now() - t
       t = performance.now()
       await B.fs.writeTextFile(args[0], cut)
       const cutWriteMs = performance.now() - t
       // The text built and carried whole, as the page wrote it before.
       t = performance.now()
       const preset = B.presets.serializeTemplate(template, [], texts, images)
       const objectMs = performance.now() - t
       t = performance.now()
       const text = JSON.stringify(preset, null, 2)
       const textMs = performance.now() - t
       t = performance.now()
       await B.fs.writeTextFile(args[0], text)
       const writeMs = performance.now() - t
       return { saveMs, cutMs, cutWriteMs, objectMs, textMs, writeMs }`,
      [file],
    );
    if (r.failure) throw new Error(r.failure);
    const bytes = readFileSync(file);
    const again = join(dir, `plain-${i}.json`);
    const start = process.hrtime.bigint();
    writeFileSync(again, bytes);
    const plainMs = Number(process.hrtime.bigint() - start) / 1e6;
    runs.push({ ...r.value, plainMs, fileBytes: statSync(file).size });
    rmSync(file);
    rmSync(again);
  }
  const best = runs.reduce((a, b) => (b.saveMs < a.saveMs ? b : a));
  const plain = Math.min(...runs.map((x) => x.plainMs));
  console.log(
    JSON.stringify({
      measure: 'save eight photos',
      photoMB: round(photoBytes.reduce((a, b) => a + b, 0) / 1e6),
      fileMB: round(best.fileBytes / 1e6),
      saveMs: round(best.saveMs),
      partsMs: round(best.cutMs),
      partsWriteMs: round(best.cutWriteMs),
      objectMs: round(best.objectMs),
      textMs: round(best.textMs),
      writeMs: round(best.writeMs),

      plainMs: round(plain),
      ratio: round(best.saveMs / plain),
      load: load(),
    }),
  );
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
