// What the bridge sends, in the real window: simultaneous calls that carry the same fresh logo
// hand it over once, and bodies the shell would refuse (an ungranted command, a body past its
// command's limit) are refused without crossing into the shell, whose memory stays where it was.

import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { eventually, launch, pause } from './driver.mjs';
import { noisyPng } from './images.mjs';


let app;
let pid;
const logText = () => app.log.join('');

/** The application's process: the driver's child named pagemint. */
function appPid(driverPid) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const m = readFileSync(`/proc/${entry}/stat`, 'utf8').match(/^\d+ \((.*)\) \S+ (\d+)/);
      if (m && m[1] === 'pagemint' && Number(m[2]) === driverPid) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

/** Peak and current resident memory of the application, in MB. */
function memory() {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Math.round(Number(status.match(new RegExp(`${name}:\\s+(\\d+)`))[1]) / 1024);
  return { peak: field('VmHWM'), now: field('VmRSS') };
}

before(async () => {
  app = await launch({ env: { PAGEMINT_LOG: 'pagemint::shell=debug,info' } });
  pid = appPid(app.child.pid);
  assert.ok(pid, 'the application process is found');
});
after(async () => {
  await app?.close();
});

test('four simultaneous QR codes with a fresh logo hand the logo over once and name it four times', async (t) => {
  for (let trial = 0; trial < 3; trial++) {
    const logo = [...noisyPng(290, trial + 1)];
    assert.ok(logo.length > 250000, `the logo is ${logo.length} bytes`);
    const mark = app.log.length;
    const answers = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const [logo] = arguments;
       const options = { data: 'https://example.org/' + logo.length, size: 200, foreground_color: [0, 0, 0],
         background_color: [255, 255, 255], error_correction: 'H', shape: 'square', logo_data: logo, logo_size_ratio: 0.2 };
       const I = window.__DESKHOST_INTERNALS__;
       Promise.all([0, 1, 2, 3].map(() => I.invoke('generate_qr_code', { options }, { rawBytes: true })))
         .then((images) => done(images.map((png) => [png.length, png[1], png[2], png[3]])), (e) => done(String(e)));`,
      [logo],
      60000,
    );
    for (const png of answers) assert.deepEqual(png.slice(1), [80, 78, 71], JSON.stringify(answers));
    const lines = await eventually(() => {
      const now = app.log.slice(mark).join('').split('\n');
      return now.filter((l) => /Invoke body read command=generate_qr_code/.test(l)).length === 4 && now;
    }, 2000, 'four generate_qr_code bodies in the log');
    const kept = lines.filter((l) => /Bytes kept/.test(l));
    const bodies = lines.map((l) => l.match(/Invoke body read command=generate_qr_code bytes=(\d+) blobs=(\d+)/)).filter(Boolean);
    t.diagnostic(`trial ${trial}: ${kept.length} hand-over(s); bodies ${bodies.map((m) => m[1]).join(', ')} bytes`);
    assert.equal(kept.length, 1, kept.join('\n'));
    assert.ok(Number(kept[0].match(/bytes=(\d+)/)[1]) >= logo.length);
    assert.equal(bodies.length, 4);
    for (const [, bytes, blobs] of bodies) {
      assert.equal(Number(blobs), 1);
      assert.ok(Number(bytes) < 4096, `a call carried ${bytes} bytes`);
    }
  }
});

test('bodies the shell would refuse are refused before they are sent, and cost the shell nothing', async (t) => {
  const rows = [
    { name: '300 MB to an ungranted command', command: 'plugin:fs|lstat', mb: 300, answer: 'Command plugin:fs|lstat not allowed by ACL' },
    { name: '8 MB to a command that takes a path', command: 'plugin:fs|exists', mb: 8, answer: 'Invoke request body is larger than 1 MiB' },
  ];
  for (const row of rows) {
    const before = memory();
    const answer = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const [command, mb] = arguments;
       window.__DESKHOST_INTERNALS__.invoke(command, new Uint8Array(mb * 1048576)).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`,
      [row.command, row.mb],
      60000,
    );
    // The body never reaches the shell, so there is nothing to wait for: the pause gives a read
    // that did happen the time to show in the peak.
    await pause(300);
    const afterwards = memory();
    t.diagnostic(`${row.name}: ${JSON.stringify(answer)}; shell memory ${JSON.stringify(before)} -> ${JSON.stringify(afterwards)} MB`);
    assert.deepEqual(answer, { err: row.answer }, row.name);
    assert.ok(afterwards.peak - before.peak < 64, `${row.name}: the shell's peak grew by ${afterwards.peak - before.peak} MB`);
  }
  assert.doesNotMatch(logText(), /Invoke body read command=plugin:fs\|(lstat|exists)/);
});
