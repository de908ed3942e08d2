// The real application window through WebDriver: the page, the invoke channel and the router.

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

test('the window shows the page with the invoke channel in place', async () => {
  assert.equal(await app.execute('return typeof window.__DESKHOST_INTERNALS__.invoke'), 'function');
  assert.equal(await app.execute('return window.__DESKHOST__.os.platform'), 'linux');
  assert.equal(await app.execute('return location.origin === "null" ? location.protocol + "//" + location.host : location.origin'),
    'pagemint://localhost');
  const rect = await app.windowRect();
  assert.equal(rect.width, 1200);
  assert.equal(rect.height, 800);
  const png = await app.screenshot();
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
});

test('an unknown command is not found', async () => {
  assert.deepEqual(await app.invoke('x', {}), { err: 'Command x not found' });
  assert.deepEqual(await app.invoke('generate_pdf ', {}), { err: 'Command generate_pdf  not found' });
  assert.deepEqual(await app.invoke('Generate_pdf', {}), { err: 'Command Generate_pdf not found' });
});

test('generate_pdf without template is rejected with the invalid-args text', async () => {
  assert.deepEqual(await app.invoke('generate_pdf', {}), {
    err: 'invalid args `template` for command `generate_pdf`: command generate_pdf missing required key template',
  });
  assert.deepEqual(await app.invoke('generate_pdf'), {
    err: 'invalid args `template` for command `generate_pdf`: command generate_pdf missing required key template',
  });
});

test('argument kinds are checked in order', async () => {
  const design = { line_spacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 } };
  assert.deepEqual(await app.invoke('generate_pdf', { template: design, cancellationTokenId: 5 }), {
    err: 'invalid args `cancellationTokenId` for command `generate_pdf`: invalid type: integer `5`, expected a string',
  });
  assert.deepEqual(await app.invoke('generate_pdf', { template: 'x', cancellationTokenId: 5 }), {
    err: 'invalid args `template` for command `generate_pdf`: invalid type: string "x", expected struct TemplateData',
  });
  assert.deepEqual(await app.invoke('vectorize_logo', { logoData: [1, 256] }), {
    err: 'invalid args `logoData` for command `vectorize_logo`: invalid value: integer `256`, expected u8',
  });
  assert.deepEqual(await app.invoke('cancel_pdf_generation', { cancellationTokenId: null }), {
    err: 'invalid args `cancellationTokenId` for command `cancel_pdf_generation`: invalid type: null, expected a string',
  });
  // Typed arrays do not survive WebDriver's argument passing: build the bytes in the page.
  const raw = await app.executeAsync(`const done = arguments[0];
    window.__DESKHOST_INTERNALS__.invoke('vectorize_logo', new Uint8Array([137, 80, 78, 71]))
      .then((ok) => done({ ok }), (err) => done({ err }));`);
  assert.deepEqual(raw, {
    err: 'invalid args `logoData` for command `vectorize_logo`: command vectorize_logo expected a value for key logoData but the IPC call used a bytes payload',
  });
});
