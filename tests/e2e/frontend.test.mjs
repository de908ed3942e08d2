// The front end in the real window: the page the executable serves boots to the application
// root, its styles and fonts come from the embedded assets, and start-up confirms the channel.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launch } from './driver.mjs';

let app;
before(async () => {
  app = await launch();
});
after(async () => {
  await app?.close();
});

const until = (expression, timeoutMs = 20000) => app.until(expression, timeoutMs);

test('the embedded page renders the application root', async () => {
  await until("document.getElementById('app-root') !== null && window.__PGMNT_APP_RENDERED__ === true");
  assert.equal(await app.execute('return document.title'), 'Pagemint');
  assert.equal(await app.execute('return location.protocol'), 'pagemint:');
  // The base style sheet arrived: its tokens resolve.
  assert.equal(
    await app.execute(`const probe = document.createElement('div');
      probe.style.color = 'var(--color-accent-primary)';
      document.body.append(probe);
      const value = getComputedStyle(probe).color;
      probe.remove();
      return value;`),
    'rgb(124, 58, 237)',
  );
  const png = await app.screenshot();
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
});

test('start-up confirms the invoke channel and records it', async () => {
  const status = await until('window.__PGMNT_IPC_STATUS__ && window.__PGMNT_IPC_STATUS__.ready && window.__PGMNT_IPC_STATUS__');
  assert.equal(status.ready, true);
  assert.deepEqual(
    status.attempts.map((a) => [a.attempt, a.result]),
    [[1, 'success']],
  );
  assert.equal('lastError' in status, false);
});

test('a web font is served from the executable and loads', async () => {
  const result = await app.executeAsync(`const done = arguments[arguments.length - 1];
    (async () => {
      const response = await fetch('/fonts/Open-Sans-400-normal.woff2');
      const bytes = new Uint8Array(await response.arrayBuffer());
      const face = new FontFace('PagemintProbe', 'url(/fonts/Open-Sans-400-normal.woff2)');
      await face.load();
      return { ok: response.ok, magic: String.fromCharCode(...bytes.slice(0, 4)), status: face.status };
    })().then(done, (e) => done({ error: String(e) }));`);
  assert.deepEqual(result, { ok: true, magic: 'wOF2', status: 'loaded' });
});

test('the page speaks the language stored for it and turns right to left for Arabic', async () => {
  await until("document.documentElement.lang !== ''");
  await app.execute("localStorage.setItem('pagemint.language', 'ar'); location.reload();");
  // The page opens on the start-up screens; the mute button's label is the first translated text.
  await until("document.documentElement.dir === 'rtl' && document.querySelector('.startup-mute-button') !== null");
  const label = await app.execute("return document.querySelector('.startup-mute-button').getAttribute('aria-label')");
  assert.ok(['إيقاف صوت بدء التشغيل', 'تفعيل صوت بدء التشغيل'].includes(label), label);
  await app.execute("localStorage.setItem('pagemint.language', 'en'); location.reload();");
  await until("document.documentElement.dir === 'ltr' && document.documentElement.lang === 'en'");
});
