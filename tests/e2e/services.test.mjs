// The shell services in the real window, called from the page: the file-system scope (the cache
// folder, paths that dialogs return, and what stays outside), the access list, shell open and
// the reach of the app's own commands. Dialogs and shell open answer through the automation
// build's seam: a file of scripted dialog answers and a log of targets that would have opened.

import assert from 'node:assert/strict';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch, patient } from './driver.mjs';

const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-services-'));
const answers = path.join(work, 'dialog-answers');
const opened = path.join(work, 'opened');
const outside = path.join(work, 'outside');
mkdirSync(outside);
writeFileSync(answers, '');

let app;
let cache;
let startUp;
before(async () => {
  const started = Date.now();
  app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers, PAGEMINT_TEST_OPEN_LOG: opened } });
  startUp = Date.now() - started;
  const dir = await app.invoke('plugin:path|resolve_directory', { directory: 'AppCache' });
  assert.ok(dir.ok, JSON.stringify(dir));
  cache = dir.ok;
});
after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

/** The next dialog answers `value` (a path, a list of paths, null, true or false). */
function answerNextDialog(value) {
  appendFileSync(answers, `${JSON.stringify(value)}\n`);
}

test('the cache folder is where the scope starts, and it exists', async () => {
  assert.equal(cache, path.join(app.profile, 'cache', 'com.nuvik.pagemint'));
  assert.ok(existsSync(cache));
});

test('a granted write into the cache folder succeeds, by base folder and by full path', async () => {
  const pdf = [37, 80, 68, 70, 45, 49, 46, 55, 10, 0, 255, 128];
  assert.deepEqual(
    await app.invoke('plugin:fs|write_file', { path: 'print-preview-1.pdf', data: pdf, options: { baseDir: 'AppCache' } }),
    { ok: null },
  );
  const file = path.join(cache, 'print-preview-1.pdf');
  assert.deepEqual([...readFileSync(file)], pdf);
  assert.deepEqual(await app.invoke('plugin:fs|read_file', { path: file }), { ok: pdf });
  assert.deepEqual(await app.invoke('plugin:fs|exists', { path: file }), { ok: true });
  assert.deepEqual(await app.invoke('plugin:fs|remove', { path: file }), { ok: null });
  assert.equal(existsSync(file), false);
});

test('writes outside the cache folder are refused with "forbidden path: "', async () => {
  const cases = [
    path.join(outside, 'letter.pdf'),
    path.join(cache, '..', 'escaped.pdf'),
    `${cache}-evil${path.sep}x.pdf`,
    path.join(cache, 'link-out', 'x.pdf'),
  ];
  symlinkSync(outside, path.join(cache, 'link-out'));
  for (const target of cases) {
    assert.deepEqual(
      await app.invoke('plugin:fs|write_text_file', { path: target, data: 'x' }),
      { err: `forbidden path: ${target}` },
      target,
    );
  }
  assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: '/etc/hostname' }), {
    err: 'forbidden path: /etc/hostname',
  });
  assert.equal(existsSync(path.join(outside, 'letter.pdf')), false);
  assert.equal(existsSync(path.join(outside, 'x.pdf')), false);
});

test('a path the save or open dialog returned joins the scope, and only that path', async () => {
  const preset = path.join(outside, 'template-preset.json');
  answerNextDialog(preset);
  assert.deepEqual(
    await app.invoke('plugin:dialog|save', {
      options: { filters: [{ name: 'Template Preset', extensions: ['json'] }], defaultPath: 'template-preset.json' },
    }),
    { ok: preset },
  );
  assert.deepEqual(await app.invoke('plugin:fs|write_text_file', { path: preset, data: '{"version":"1.0"}' }), { ok: null });
  assert.equal(readFileSync(preset, 'utf8'), '{"version":"1.0"}');
  assert.deepEqual(await app.invoke('plugin:fs|write_text_file', { path: `${preset}.bak`, data: 'x' }), {
    err: `forbidden path: ${preset}.bak`,
  });

  const picked = path.join(outside, 'picked.json');
  writeFileSync(picked, '\ufeff{"version":"1.0","name":"caf\u00e9"}');
  answerNextDialog(picked);
  assert.deepEqual(await app.invoke('plugin:dialog|open', { options: { filters: [{ name: 'Template Preset', extensions: ['json'] }] } }), {
    ok: picked,
  });
  assert.deepEqual(await app.invoke('plugin:fs|read_text_file', { path: picked }), { ok: '{"version":"1.0","name":"caf\u00e9"}' });

  // A closed dialog answers null and admits nothing.
  assert.deepEqual(await app.invoke('plugin:dialog|save', { options: {} }), { ok: null });
});

test('ungranted commands are refused by the access list', async () => {
  for (const command of ['plugin:fs|read_text_file_lines', 'plugin:fs|lstat', 'plugin:fs|seek', 'plugin:os|hostname', 'plugin:window|close']) {
    assert.deepEqual(await app.invoke(command, { path: cache }), { err: `Command ${command} not allowed by ACL` });
  }
});

test('shell open hands admitted targets on and refuses the rest', async () => {
  const preview = path.join(cache, 'print-preview-2.pdf');
  writeFileSync(preview, '%PDF-1.7\n');
  assert.deepEqual(await app.invoke('plugin:shell-open|open', { path: preview }), { ok: null });
  for (const target of ['template.pdf', `${preview}.exe`, `file://${preview}`, 'https://evil.test/pay']) {
    assert.deepEqual(await app.invoke('plugin:shell-open|open', { path: target }), {
      err: `Failed to open ${target}: the target is not allowed by the shell-open pattern`,
    });
  }
  assert.equal(readFileSync(opened, 'utf8'), `${preview}\n`);
});

test('path and operating-system answers', async () => {
  const table = [
    ['plugin:path|join', { paths: [cache, 'a', '..', 'b.pdf'] }, path.join(cache, 'b.pdf')],
    ['plugin:path|basename', { path: '/x/letter.pdf', ext: '.pdf' }, 'letter'],
    ['plugin:path|extname', { path: '/x/letter.pdf' }, 'pdf'],
    ['plugin:path|is_absolute', { path: 'x/y' }, false],
    ['plugin:os|platform', {}, 'linux'],
    ['plugin:os|family', {}, 'unix'],
    ['plugin:os|exe_extension', {}, ''],
  ];
  for (const [command, args, expected] of table) {
    assert.deepEqual(await app.invoke(command, args), { ok: expected }, command);
  }
  assert.equal((await app.invoke('plugin:os|arch', {})).ok, await app.execute('return window.__DESKHOST__.os.arch'));
  assert.deepEqual(await app.invoke('plugin:fs|write_file', { options: { baseDir: 'AppCache' } }), {
    err: 'invalid args `path` for command `plugin:fs|write_file`: command plugin:fs|write_file missing required key path',
  });
});

test('the four app commands are reachable from the page', async () => {
  for (const command of ['generate_pdf', 'generate_qr_code', 'vectorize_logo', 'cancel_pdf_generation']) {
    const answer = await app.invoke(command, {});
    assert.ok(answer.err, `${command}: ${JSON.stringify(answer)}`);
    assert.doesNotMatch(answer.err, /not allowed by ACL|not found/, command);
  }
});

test('time to first render of the real front end', async (t) => {
  await app.until('window.__PGMNT_APP_RENDERED__ === true', 20000);
  const timing = await app.execute(`const nav = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
    return { rendered: window.__PGMNT_APP_RENDERED__ === true, domContentLoaded: nav ? nav.domContentLoadedEventEnd : null,
             load: nav ? nav.loadEventEnd : null, firstContentfulPaint: paint ? paint.startTime : null };`);
  const line = `start-up to ready page ${startUp} ms; in the page: DOMContentLoaded ${Math.round(timing.domContentLoaded)} ms, ` +
    `load ${Math.round(timing.load)} ms, first contentful paint ${timing.firstContentfulPaint === null ? 'n/a' : `${Math.round(timing.firstContentfulPaint)} ms`}`;
  t.diagnostic(line);
  console.log(`services e2e: ${line}`);
  assert.equal(timing.rendered, true);
  // The figures are of one start: the load ends after the parse, and the page's clock starts after
  // the launch began, so the parse ends within the start-up measured here.
  assert.ok(timing.domContentLoaded > 0 && timing.domContentLoaded <= timing.load, line);
  assert.ok(timing.domContentLoaded <= startUp, line);
  if (timing.firstContentfulPaint !== null) assert.ok(timing.firstContentfulPaint > 0, line);
});
