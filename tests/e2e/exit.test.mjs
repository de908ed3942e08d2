// Closing the real window while a heavy export runs: the window goes at once and the process
// ends with status 0 within half a second, without waiting for the export.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { DEFAULT_BIN, eventually, launch, patient } from './driver.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const scratch = mkdtempSync(path.join(os.tmpdir(), 'pagemint-exit-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

// The driver starts this script as the application: it runs the real binary, keeps its output,
// and notes its pid and exit status.
function wrapper() {
  const file = path.join(scratch, 'app.sh');
  writeFileSync(
    file,
    `#!/bin/sh
"${DEFAULT_BIN}" "$@" > "${scratch}/app.log" 2>&1 &
echo $! > "${scratch}/pid"
wait $!
echo $? > "${scratch}/status"
`,
  );
  chmodSync(file, 0o755);
  return file;
}

function windowExists(id) {
  try {
    execFileSync('xwininfo', ['-id', id], { stdio: 'ignore', timeout: 2000 });
    return true;
  } catch {
    return false;
  }
}

// Alive and not yet a zombie.
function running(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

const until = (check, timeoutMs, what) => eventually(check, timeoutMs, what, 10);

test('closing the window during a heavy export ends the process at once with status 0', async () => {
  const app = await launch({ bin: wrapper(), env: { PAGEMINT_LOG: 'debug' } });
  try {
    const pid = readFileSync(path.join(scratch, 'pid'), 'utf8').trim();
    const found = execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', pid, '--name', 'Pagemint'], {
      encoding: 'utf8',
      timeout: 5000,
    })
      .trim()
      .split('\n')
      .filter(Boolean);
    assert.ok(found.length > 0, 'the window is on the screen');
    const windowId = found[0];

    // Eight photos of 4000 x 4000 placed at their natural size: every pixel is kept and
    // compressed into the file, which takes the composer seconds.
    const started = await app.executeAsync(
      `const done = arguments[0];
       const canvas = document.createElement('canvas');
       canvas.width = 4000;
       canvas.height = 4000;
       const g = canvas.getContext('2d');
       const fill = g.createLinearGradient(0, 0, 4000, 4000);
       fill.addColorStop(0, '#204060');
       fill.addColorStop(1, '#e0c080');
       g.fillStyle = fill;
       g.fillRect(0, 0, 4000, 4000);
       for (let i = 0; i < 4000; i += 16) {
         g.fillStyle = 'hsl(' + (i % 360) + ', 60%, 50%)';
         g.fillRect(i, (i * 7) % 4000, 12, 600);
       }
       canvas.toBlob(async (blob) => {
         const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
         const side = 4000 / 3.7795277;
         const image = (i) => ({ image_data: bytes, width: side, height: side, position: { x: i, y: i } });
         const template = {
           line_spacing: 10,
           margins: { top: 20, bottom: 20, left: 20, right: 20 },
           image_elements: [0, 1, 2, 3, 4, 5, 6, 7].map(image),
         };
         window.__heavyExport = window.__DESKHOST_INTERNALS__.invoke('generate_pdf', { template });
         window.__heavyExport.catch(() => {});
         done(bytes.length);
       }, 'image/jpeg', 0.95);`,
      [],
      60000,
    );
    assert.ok(started > 100000, `a photo of ${started} bytes`);

    // The close comes once the composition is under way and still far from done.
    const log = () => (existsSync(path.join(scratch, 'app.log')) ? readFileSync(path.join(scratch, 'app.log'), 'utf8') : '');
    await until(() => log().includes('PDF generation progress: 60%'), 60000, 'the composition');
    assert.ok(!log().includes('PDF generation completed'), 'the export is still running when the window closes');

    const closedAt = Date.now();
    app.request('DELETE', app.sessionRoute('/window'), undefined, 5000).catch(() => {});
    let exitMs = null;
    const watchExit = (async () => {
      while (exitMs === null && Date.now() - closedAt < patient(3000)) {
        if (!running(pid)) exitMs = Date.now() - closedAt;
        await sleep(2);
      }
    })();
    await until(() => !windowExists(windowId), 3000, 'the window gone');
    const goneMs = Date.now() - closedAt;
    await watchExit;
    await until(() => existsSync(path.join(scratch, 'status')), 3000, 'the exit status');
    const status = readFileSync(path.join(scratch, 'status'), 'utf8').trim();
    console.log(`window gone after ${goneMs} ms, process ended after ${exitMs} ms, status ${status}`);

    assert.equal(status, '0');
    // At once: within half a second on an idle machine, far less than the export's remaining seconds.
    assert.ok(goneMs <= patient(500), `window gone after ${goneMs} ms`);
    assert.ok(exitMs !== null && exitMs <= patient(500), `process ended after ${exitMs} ms`);
    assert.ok(!log().includes('PDF generation completed'), 'the export was dropped, not waited for');
  } finally {
    await app.close();
  }
});
