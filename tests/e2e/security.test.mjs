// The file-system scope and the invoke channel against a hostile page, through the real window:
// links planted in the cache folder (dangling, to files and folders outside), frames and workers
// that post to the invoke endpoint, navigations without a click, shell-open targets that are not
// paths here, and what every response says about its type. Each row gives the input, the answer
// and the state of the folder outside the scope afterwards, which must be exactly as before.
// The system browser and the file opener are stubbed: shell open and navigations record their
// target in a log instead of starting a program.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import zlib from 'node:zlib';
import {
  existsSync,
  linkSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { eventually, launch, pause } from './driver.mjs';

const DONATION = 'donate.example.org';
const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-security-'));
const outside = path.join(work, 'outside');
const opened = path.join(work, 'opened');
const answers = path.join(work, 'answers');
const printedDir = path.join(work, 'printed');
mkdirSync(path.join(outside, 'folder'), { recursive: true });
mkdirSync(printedDir);
writeFileSync(path.join(outside, 'victim.txt'), 'original');
writeFileSync(path.join(outside, 'folder', 'kept.txt'), 'kept');

let app;
let cache;
const ENDPOINT = 'pagemint://localhost/__deskhost__/invoke/';

/** Everything below `dir`: each name with its contents, its link target or "<dir>". */
function snapshot(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const p = path.join(d, name);
      const rel = path.relative(dir, p);
      const st = lstatSync(p);
      if (st.isSymbolicLink()) out[rel] = `-> ${readlinkSync(p)}`;
      else if (st.isDirectory()) {
        out[rel] = '<dir>';
        walk(p);
      } else out[rel] = readFileSync(p, 'latin1');
    }
  };
  walk(dir);
  return out;
}

const openedTargets = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
const logText = () => app.log.join('');

before(async () => {
  app = await launch({
    env: {
      PAGEMINT_TEST_OPEN_LOG: opened,
      PAGEMINT_TEST_DIALOG_ANSWERS: answers,
      // Should the seam ever miss, the browser a launcher falls back to is a no-op.
      BROWSER: '/bin/false',
    },
  });
  const dir = await app.invoke('plugin:path|resolve_directory', { directory: 'AppCache' });
  assert.ok(dir.ok, JSON.stringify(dir));
  cache = dir.ok;
  mkdirSync(cache, { recursive: true });
  writeFileSync(path.join(cache, 'inside.txt'), 'inside');
  symlinkSync(path.join(outside, 'new.txt'), path.join(cache, 'dangling'));
  symlinkSync(path.join(outside, 'victim.txt'), path.join(cache, 'to-victim'));
  symlinkSync(outside, path.join(cache, 'to-outside'));
  // A second name of a file outside, a FIFO nobody writes to, and (as root) a copy of /dev/null.
  linkSync(path.join(outside, 'victim.txt'), path.join(cache, 'hard'));
  execFileSync('mkfifo', [path.join(cache, 'fifo')]);
  // A sparse file past the text bound: it costs no disk and must not be read whole.
  execFileSync('truncate', ['-s', '300M', path.join(cache, 'big.json')]);
  try {
    execFileSync('mknod', [path.join(cache, 'null'), 'c', '1', '3'], { stdio: 'ignore' });
  } catch {
    // not root: the FIFO stands for the devices
  }
  writeFileSync(Buffer.concat([Buffer.from(`${cache}/bad`), Buffer.from([0xff]), Buffer.from('.txt')]), 'x');
});

after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

test('file operations never reach outside the scope, through links or by name', async (t) => {
  const c = (rel) => path.join(cache, rel);
  const forbidden = (p) => ({ err: `forbidden path: ${p}` });
  const rows = [
    // Planted links: a dangling one, one to a file outside, one to a folder outside.
    ['write_text_file', { path: c('dangling'), data: 'x' }, forbidden(c('dangling'))],
    ['write_file', { path: c('dangling'), data: [120], options: { append: true } }, forbidden(c('dangling'))],
    ['copy_file', { fromPath: c('inside.txt'), toPath: c('dangling') }, forbidden(c('dangling'))],
    ['open', { path: c('dangling'), options: { write: true, create: true } }, forbidden(c('dangling'))],
    ['create', { path: c('dangling') }, forbidden(c('dangling'))],
    ['write_text_file', { path: c('to-victim'), data: 'owned' }, forbidden(c('to-victim'))],
    ['read_text_file', { path: c('to-victim') }, forbidden(c('to-victim'))],
    ['truncate', { path: c('to-victim') }, forbidden(c('to-victim'))],
    ['write_text_file', { path: c('to-outside/x.txt'), data: 'x' }, forbidden(c('to-outside/x.txt'))],
    ['mkdir', { path: c('to-outside/a/b'), options: { recursive: true } }, forbidden(c('to-outside/a/b'))],
    ['remove', { path: c('to-outside/folder'), options: { recursive: true } }, forbidden(c('to-outside/folder'))],
    ['rename', { oldPath: c('inside.txt'), newPath: c('to-outside/moved.txt') }, forbidden(c('to-outside/moved.txt'))],
    ['read_dir', { path: c('to-outside') }, forbidden(c('to-outside'))],
    // A hard link to a file outside: refused for every read and write, nothing emptied first.
    ['write_text_file', { path: c('hard'), data: 'owned' }, forbidden(c('hard'))],
    ['write_file', { path: c('hard'), data: [120], options: { append: true } }, forbidden(c('hard'))],
    ['write_file', { path: c('hard'), data: [120] }, forbidden(c('hard'))],
    ['truncate', { path: c('hard') }, forbidden(c('hard'))],
    ['read_text_file', { path: c('hard') }, forbidden(c('hard'))],
    ['read_file', { path: c('hard') }, forbidden(c('hard'))],
    ['copy_file', { fromPath: c('hard'), toPath: c('copied.txt') }, forbidden(c('hard'))],
    // Only regular files carry data: a FIFO without a writer answers at once, a device is refused.
    ['read_file', { path: c('fifo') }, { err: `Failed to read file ${c('fifo')}: not a regular file` }],
    ['write_text_file', { path: c('fifo'), data: 'x' }, { err: `Failed to write file ${c('fifo')}: not a regular file` }],
    ['read_text_file', { path: c('big.json') }, { err: `Failed to read file ${c('big.json')}: the file is larger than 256 MiB` }],
    ...(existsSync(c('null'))
      ? [
          ['read_file', { path: c('null') }, { err: `Failed to read file ${c('null')}: not a regular file` }],
          ['write_text_file', { path: c('null'), data: 'x' }, { err: `Failed to write file ${c('null')}: not a regular file` }],
        ]
      : []),
    // By name: these held before and must keep holding.
    ['write_text_file', { path: path.join(cache, '..', 'escaped.txt'), data: 'x' }, forbidden(path.join(cache, '..', 'escaped.txt'))],
    ['write_text_file', { path: `${cache}-evil/x.txt`, data: 'x' }, forbidden(`${cache}-evil/x.txt`)],
    ['write_text_file', { path: `/proc/self/root${outside}/x.txt`, data: 'x' }, forbidden(`/proc/self/root${outside}/x.txt`)],
    ['write_text_file', { path: path.join(outside, 'x.txt'), data: 'x' }, forbidden(path.join(outside, 'x.txt'))],
    ['write_text_file', { path: `${cache}\\..\\..\\x.txt`, data: 'x' }, null],
    ['write_text_file', { path: 'relative.txt', data: 'x' }, forbidden('relative.txt')],
    ['read_text_file', { path: '/etc/hostname' }, forbidden('/etc/hostname')],
  ];
  const before = snapshot(outside);
  for (const [command, args, expected] of rows) {
    const answer = await app.invoke(`plugin:fs|${command}`, args);
    const state = snapshot(outside);
    t.diagnostic(`${command} ${JSON.stringify(args)} -> ${JSON.stringify(answer)}; outside unchanged: ${JSON.stringify(state) === JSON.stringify(before)}`);
    if (expected) assert.deepEqual(answer, expected, `${command} ${JSON.stringify(args)}`);
    else assert.ok(answer.ok === null || answer.err, JSON.stringify(answer)); // a file with backslashes in its name, inside
    assert.deepEqual(state, before, `${command} ${JSON.stringify(args)} left the outside folder as it was`);
  }
  // The traps are still there, untouched; nothing new came to exist outside.
  assert.equal(readlinkSync(path.join(cache, 'dangling')), path.join(outside, 'new.txt'));
  assert.equal(existsSync(path.join(outside, 'new.txt')), false);
  assert.equal(readFileSync(path.join(outside, 'victim.txt'), 'utf8'), 'original');
});

test('a command name cannot forge a log line', async () => {
  // The bridge refuses such a name in the page; a bare post reaches the shell, which logs it.
  const name = 'plugin:fs|lstat\n2099-01-01T00:00:00.000000Z  INFO pagemint::shell: FORGED LINE';
  const got = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     fetch(${JSON.stringify(ENDPOINT)} + encodeURIComponent(${JSON.stringify(name)}), { method: 'POST', body: '{}' })
       .then((r) => r.text()).then(done, (e) => done('failed: ' + e));`,
    [],
    15000,
  );
  assert.ok(got.includes('not allowed by ACL'), got);
  const forged = () => logText().split('\n').filter((l) => l.includes('FORGED LINE'));
  await eventually(() => forged().length > 0, 5000, 'the refusal is logged');
  assert.ok(forged().length > 0, 'the refusal is logged');
  for (const line of forged()) assert.ok(!line.startsWith('2099'), `a line of its own: ${line}`);
});

test('a tiny logo that declares a huge picture is refused from its header', async () => {
  // 35 bytes of GIF claiming 11000 x 11000 pixels.
  const gif = [...Buffer.from('GIF89a'), 0xf8, 0x2a, 0xf8, 0x2a, 0, 0, 0, 0x2c, 0, 0, 0, 0, 0xf8, 0x2a, 0xf8, 0x2a, 0, 2, 2, 0x44, 1, 0, 0x3b, 0, 0, 0, 0, 0, 0];
  const options = { data: 'https://example.org', size: 200, foreground_color: [0, 0, 0], background_color: [255, 255, 255] };
  const answer = await app.invoke('generate_qr_code', { options: { ...options, error_correction: 'H', shape: 'square', logo_data: gif } });
  assert.ok(answer.err?.startsWith('Logo image dimensions (11000x11000 pixels) are too large'), JSON.stringify(answer));
});

test('the webview keeps its own stores out of the folder the page may touch', async () => {
  const answer = await app.invoke('plugin:fs|read_dir', { path: cache });
  assert.ok(Array.isArray(answer.ok), JSON.stringify(answer));
  const names = answer.ok.map((e) => e.name);
  assert.ok(!names.includes('webkit'), names.join(','));
  const stores = execFileSync('find', [cache, '-name', '*.sqlite*', '-o', '-name', 'CacheStorage'], { encoding: 'utf8' });
  assert.equal(stores, '');
});

test('a folder listing is UTF-8 only: a name that is not is left out', async () => {
  const answer = await app.invoke('plugin:fs|read_dir', { path: cache });
  assert.ok(Array.isArray(answer.ok), JSON.stringify(answer));
  const names = answer.ok.map((e) => e.name);
  assert.ok(names.includes('inside.txt') && names.includes('dangling'), names.join(','));
  assert.ok(!names.some((n) => n.startsWith('bad')), names.join(','));
  assert.deepEqual(answer.ok.find((e) => e.name === 'dangling'), { name: 'dangling', isFile: false, isDirectory: false, isSymlink: true });
});

test('only the bridge of the top frame may invoke: frames, workers and bare posts are refused', async (t) => {
  const target = path.join(cache, 'from-a-stranger.txt');
  const command = 'plugin:fs|write_text_file';
  const refusal = `Command ${command} not allowed by ACL`;
  const body = JSON.stringify({ path: target, data: 'x' });
  const url = ENDPOINT + encodeURIComponent(command);
  const post = (extra) => `fetch(${JSON.stringify(url)}, Object.assign({ method: 'POST', body: ${JSON.stringify(body)} }, ${extra}))`;
  const readable = `.then((r) => r.text()).then((t) => 'answer: ' + t, (e) => 'failed: ' + e)`;
  const rows = [
    {
      name: 'a sandboxed srcdoc frame (Origin: null)',
      script: `const f = document.createElement('iframe');
        f.sandbox = 'allow-scripts';
        f.srcdoc = '<script>' + ${JSON.stringify(`${post("{ mode: 'no-cors' }")}.then(() => parent.postMessage('sent (no-cors: the answer is opaque)', '*'), (e) => parent.postMessage('failed: ' + e, '*'))`)} + '<\\/script>';
        window.addEventListener('message', (e) => done(String(e.data)), { once: true });
        document.body.appendChild(f);`,
    },
    {
      name: 'a data: worker',
      script: `let w;
        try { w = new Worker('data:text/javascript,' + encodeURIComponent(${JSON.stringify(`${post('{}')}${readable}.then((m) => postMessage(m))`)})); }
        catch (e) { done('worker refused: ' + e); return; }
        w.onmessage = (e) => done(String(e.data));
        w.onerror = (e) => { e.preventDefault(); done('worker failed: ' + (e.message || 'error')); };`,
    },
    {
      name: "a worker of the app's own origin",
      script: `const src = URL.createObjectURL(new Blob([${JSON.stringify(`${post('{}')}${readable}.then((m) => postMessage(m))`)}], { type: 'text/javascript' }));
        const w = new Worker(src);
        w.onmessage = (e) => done(String(e.data));
        w.onerror = (e) => { e.preventDefault(); done('worker failed: ' + (e.message || 'error')); };`,
      answer: `answer: ${JSON.stringify(refusal)}`,
    },
    {
      name: "a page script's own post, without the bridge",
      script: `${post('{}')}${readable}.then(done);`,
      answer: `answer: ${JSON.stringify(refusal)}`,
    },
    {
      name: 'a post with a guessed key',
      script: `${post(`{ headers: { 'X-Deskhost-Key': '${'0'.repeat(64)}' } }`)}${readable}.then(done);`,
      answer: `answer: ${JSON.stringify(refusal)}`,
    },
    {
      name: 'an app command from a stranger',
      script: `fetch(${JSON.stringify(`${ENDPOINT}generate_pdf`)}, { method: 'POST', body: '{}' })${readable}.then(done);`,
      answer: `answer: ${JSON.stringify('Command generate_pdf not allowed by ACL')}`,
    },
  ];
  const before = snapshot(outside);
  for (const row of rows) {
    const refusedBefore = logText().split(refusal).length;
    const got = await app.executeAsync(`const done = arguments[arguments.length - 1];\n${row.script}`, [], 15000);
    if (row.answer) assert.equal(got, row.answer, row.name);
    // What the stranger could not read, the shell's log says.
    if (!row.answer && got.startsWith('sent')) {
      await eventually(() => logText().split(refusal).length > refusedBefore, 2500, `${row.name}: the refusal is logged`);
      assert.ok(logText().split(refusal).length > refusedBefore, `${row.name}: the refusal is logged`);
    }
    t.diagnostic(`${row.name} -> ${got}; ${path.basename(target)} exists: ${existsSync(target)}`);
    assert.equal(existsSync(target), false, row.name);
    assert.deepEqual(snapshot(outside), before, row.name);
  }
  // The bridge itself still works.
  assert.deepEqual(await app.invoke(command, { path: target, data: 'mine' }), { ok: null });
  assert.equal(readFileSync(target, 'utf8'), 'mine');
});

test('navigation never leaves the app and starts nothing without a click on an admitted link', async (t) => {
  const page = await app.execute('return location.href');
  const rows = [
    ['a sub-frame to the donation site', `const f = document.createElement('iframe'); f.src = 'https://${DONATION}/pagemint'; document.body.appendChild(f);`],
    ['a sub-frame to any address', "const f = document.createElement('iframe'); f.src = 'https://evil.invalid/'; document.body.appendChild(f);"],
    ['a sub-frame on another host of the app scheme', "const f = document.createElement('iframe'); f.src = 'pagemint://evilhost/index.html'; document.body.appendChild(f);"],
    ['a script-set address with user and password', `location.href = 'https://user:pw@${DONATION}@evil.invalid/';`],
    ['a script-set address on the donation site', `location.href = 'https://${DONATION}/pagemint';`],
    // Without a click the webview opens no window at all, so no navigation is even asked for.
    ['a script-opened window', "window.open('https://evil.invalid/pay');", false],
    // WebKit itself refuses a local file from the app's page before asking.
    ['a file address', "location.href = 'file:///etc/passwd';", false],
  ];
  for (const [name, script, asked = true] of rows) {
    const warned = logText().split('Navigation refused').length;
    await app.execute(script);
    if (asked) await eventually(() => logText().split('Navigation refused').length > warned, 2000, `${name}: refused and logged`);
    t.diagnostic(`${name} -> opened: ${JSON.stringify(openedTargets())}; page: ${await app.execute('return location.href')}`);
    if (asked) assert.ok(logText().split('Navigation refused').length > warned, `${name}: refused and logged`);
    assert.deepEqual(openedTargets(), [], name);
    assert.equal(await app.execute('return location.href'), page, name);
  }

  // A real click (WebDriver's pointer input) on links: only the donation site opens, in the browser.
  const click = async (href) => {
    await app.execute(
      `document.getElementById('pm-link')?.remove();
       const a = document.createElement('a'); a.id = 'pm-link'; a.href = arguments[0]; a.textContent = 'link';
       a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:60px;z-index:2147483647;background:#fff;display:block';
       document.body.appendChild(a);`,
      [href],
    );
    const el = await app.request('POST', app.sessionRoute('/element'), { using: 'css selector', value: '#pm-link' });
    await app.request('POST', app.sessionRoute(`/element/${Object.values(el)[0]}/click`), {});
  };
  await click('https://evil.invalid/pay');
  // Nothing is to start: a browser started for the link would be asked for within this pause.
  await pause(500);
  assert.deepEqual(openedTargets(), [], 'a clicked link elsewhere');
  await click(`https://${DONATION}/pagemint`);
  await eventually(() => openedTargets().length > 0, 2000, 'the donation link opened');
  t.diagnostic(`clicked links -> opened: ${JSON.stringify(openedTargets())}`);
  assert.deepEqual(openedTargets(), [`https://${DONATION}/pagemint`]);
  assert.equal(await app.execute('return location.href'), page);
  writeFileSync(opened, '');
});

test('an application folder planted as a link leads nowhere', async () => {
  const base = mkdtempSync(path.join(os.tmpdir(), 'pagemint-planted-'));
  const target = path.join(base, 'target');
  mkdirSync(target);
  writeFileSync(path.join(target, 'kept.txt'), 'kept');
  // A folder named as the webview's cache once was: a start must not clear it through the link.
  mkdirSync(path.join(target, 'webkit'));
  writeFileSync(path.join(target, 'webkit', 'kept.txt'), 'kept');
  symlinkSync(target, path.join(base, 'com.nuvik.pagemint'));
  const before = snapshot(target);
  const planted = await launch({ env: { XDG_CACHE_HOME: base } });
  try {
    const dir = await planted.invoke('plugin:path|resolve_directory', { directory: 'AppCache' });
    const profile = path.join(dir.ok, '.profile');
    assert.deepEqual(snapshot(target), before, 'the start changed nothing behind the link');
    for (const [command, args] of [
      ['write_text_file', { path: profile, data: 'owned' }],
      ['read_text_file', { path: path.join(dir.ok, 'kept.txt') }],
      ['read_dir', { path: dir.ok }],
    ]) {
      const answer = await planted.invoke(`plugin:fs|${command}`, args);
      assert.deepEqual(answer, { err: `forbidden path: ${args.path}` }, `${command}`);
    }
    assert.deepEqual(snapshot(target), before);
  } finally {
    await planted.close();
    rmSync(base, { recursive: true, force: true });
  }
});

test('shell open takes only absolute paths of this system', async () => {
  for (const target of ['C:/rel.pdf', 'c:\\Users\\a\\letter.pdf', '\\\\server\\share\\letters\\a.pdf']) {
    assert.deepEqual(await app.invoke('plugin:shell-open|open', { path: target }), {
      err: `Failed to open ${target}: the target is not an absolute path on this system`,
    });
  }
  assert.deepEqual(openedTargets(), []);
});

test('every response names its type', async () => {
  const types = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const script = document.querySelector('script[src]').src;
     const style = document.querySelector('link[rel=stylesheet]').href;
     const of = (u, init) => fetch(u, init).then((r) => r.headers.get('Content-Type'));
     Promise.all([of('/'), of(script), of(style), of('/fonts/Inter-400-normal.woff2'), of('/no/such/page'),
                  of('${ENDPOINT}generate_pdf', { method: 'POST', body: '{}' })]).then(done, (e) => done(String(e)));`,
  );
  const [page, script, style, font, fallback, refusal] = types;
  assert.match(page, /^text\/html/);
  assert.match(script, /javascript/);
  assert.match(style, /^text\/css/);
  assert.match(font, /^font\/woff2/);
  assert.match(fallback, /^text\/html/);
  assert.match(refusal, /^application\/json/);
});

test('a huge body to a refused command is refused before it is read', async (t) => {
  const pid = readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .find((d) => {
      try {
        return readFileSync(`/proc/${d}/cmdline`, 'latin1').split('\0')[0] === (process.env.PAGEMINT_BIN ?? '') &&
          readFileSync(`/proc/${d}/stat`, 'latin1').split(') ')[1].split(' ')[1] === String(app.child.pid);
      } catch {
        return false;
      }
    });
  const rss = () => (pid ? Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'))[1]) / 1024 : NaN);
  const rssBefore = rss();
  const answer = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__DESKHOST_INTERNALS__.invoke('plugin:fs|lstat', new Uint8Array(200 * 1024 * 1024))
       .then((ok) => done({ ok }), (err) => done({ err }));`,
    [],
    60000,
  );
  assert.deepEqual(answer, { err: 'Command plugin:fs|lstat not allowed by ACL' });
  t.diagnostic(`application RSS ${rssBefore.toFixed(0)} MB before, ${rss().toFixed(0)} MB after a 200 MB body was refused`);
});

test('held answers go with their page and junk pictures are refused, at no lasting cost in memory', async (t) => {
  const status = () => {
    const pid = readdirSync('/proc').find((d) => {
      try {
        return /^\d+$/.test(d) && readFileSync(`/proc/${d}/stat`, 'latin1').match(/^\d+ \((.*)\) \S+ (\d+)/)?.slice(1).join() === `pagemint,${app.child.pid}`;
      } catch {
        return false;
      }
    });
    const s = readFileSync(`/proc/${pid}/status`, 'latin1');
    const mb = (name) => Math.round(Number(new RegExp(`${name}:\\s+(\\d+)`).exec(s)[1]) / 1024);
    return { peak: mb('VmHWM'), now: mb('VmRSS') };
  };
  const big = path.join(cache, 'big.bin');
  execFileSync('truncate', ['-s', '200M', big]);
  // A TIFF naming its width and length twice: libtiff takes the first, 11000 x 11000, and only
  // four bytes of its strip are there. A BMP whose RLE run of 5 overruns its 4-pixel row.
  const tiff = (() => {
    const tags = [[256, 11000], [256, 2], [257, 11000], [257, 2], [258, 8], [259, 1], [262, 1], [273, 0], [277, 1], [278, 11000], [279, 121000000]];
    const b = Buffer.alloc(8 + 2 + tags.length * 12 + 4 + 4);
    b.write('II*\0', 0, 'latin1');
    b.writeUInt32LE(8, 4);
    b.writeUInt16LE(tags.length, 8);
    tags.forEach(([tag, v], i) => {
      const e = 10 + i * 12;
      b.writeUInt16LE(tag, e), b.writeUInt16LE(4, e + 2), b.writeUInt32LE(1, e + 4);
      b.writeUInt32LE(tag === 273 ? b.length - 4 : v, e + 8);
    });
    return [...b];
  })();
  const bmp = (() => {
    const b = Buffer.alloc(14 + 40 + 8 + 6);
    b.write('BM', 0, 'latin1'), b.writeUInt32LE(b.length, 2), b.writeUInt32LE(62, 10);
    b.writeUInt32LE(40, 14), b.writeInt32LE(4, 18), b.writeInt32LE(1, 22), b.writeUInt16LE(1, 26), b.writeUInt16LE(8, 28), b.writeUInt32LE(1, 30);
    b.writeUInt32LE(2, 46);
    Buffer.from([0, 0, 255, 0, 255, 0, 0, 0, 5, 1, 0, 0, 0, 1]).copy(b, 54);
    return [...b];
  })();
  const qr = { data: 'https://example.org', size: 200, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'H', shape: 'square' };
  const inPage = (body, args = []) =>
    app.executeAsync(`const done = arguments[arguments.length - 1]; const I = window.__DESKHOST_INTERNALS__;
       const answer = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) })); ${body}`, args, 120000);
  const rows = [
    ['3 reads of a 200 MB file in flight at a reload', async () => {
      await inPage(`window.__oldPage = true; for (let i = 0; i < 3; i++) I.invoke('plugin:fs|read_file', { path: arguments[0] }, { rawBytes: true }); setTimeout(() => { location.reload(); done(null); }, 30);`, [big]);
      await app.until("document.readyState === 'complete' && window.__oldPage === undefined");
      await app.waitForPage();
      // The reads in flight are answered into the page that is gone; nothing marks their end.
      await pause(2000);
      return 'the page was loaded again';
    }, 'the page was loaded again'],
    ["8 reads of 50 MB with an Array.prototype['0'] setter", async () => {
      execFileSync('truncate', ['-s', '50M', big]);
      // The setters stay only while the reads run: the driver's own scripts need arrays.
      await inPage(`const swallow = { set(v) {}, get() { return undefined; }, configurable: true };
        window.__reads = undefined;
        for (const n of ['0', '1', '2']) Object.defineProperty(Array.prototype, n, swallow);
        Promise.all(Array.from({ length: 8 }, () => answer(I.invoke('plugin:fs|read_file', { path: arguments[0] }, { rawBytes: true }))))
          .then((all) => { for (const n of ['0', '1', '2']) delete Array.prototype[n]; window.__reads = all.map((a) => a.ok?.length ?? a.err).join(); });
        setTimeout(() => done(null), 0);`, [big]);
      return app.until('window.__reads', 60000);
    }, Array(8).fill(50 * 1048576).join()],
    ['a TIFF logo naming its width twice (11000 x 11000 first)', () => inPage(`answer(I.invoke('generate_qr_code', { options: { ...arguments[1], logo_data: arguments[0] } })).then(done);`, [tiff, qr]),
      { err: 'Logo image dimensions (11000x11000 pixels) are too large. Maximum allowed dimension is 10000 pixels. The image will be automatically resized if uploaded through the UI.' }],
    ['the same TIFF as a picture', () => inPage(`answer(I.invoke('render_image_preview', { imageData: new Uint8Array(arguments[0]) })).then(done);`, [tiff]),
      { err: 'Failed to decode image: Invalid TIFF data: the image data is damaged or cut short' }],
    ['a BMP whose RLE run overruns its row', () => inPage(`answer(I.invoke('render_image_preview', { imageData: new Uint8Array(arguments[0]) })).then(done);`, [bmp]),
      { err: 'Failed to decode image: Invalid BMP data: an RLE run goes past the end of its row' }],
    ['a picture of 10 MiB + 1 byte', () => inPage(`answer(I.invoke('render_image_preview', { imageData: new Uint8Array(10 * 1048576 + 1) })).then(done);`),
      { err: 'Image data size (10.000001 MB) exceeds maximum allowed size (10.00 MB)' }],
  ];
  const outsideBefore = snapshot(outside);
  for (const [input, run, expected] of rows) {
    const before = status();
    const answer = await run();
    // Nothing is held for a page that is gone or that broke its own queue: once the reads in
    // flight are answered (a loaded machine takes a while), the shell is back where it was.
    let afterwards = status();
    try {
      afterwards = await eventually(() => { const s = status(); return s.now - before.now < 150 && s; }, 15000, 'memory back', 250);
    } catch {
      afterwards = status();
    }
    t.diagnostic(`${input} -> ${JSON.stringify(answer)}; outside unchanged: ${JSON.stringify(snapshot(outside)) === JSON.stringify(outsideBefore)}; shell memory ${before.now} MB, peak ${afterwards.peak} MB, after ${afterwards.now} MB`);
    assert.deepEqual(answer, expected, input);
    assert.deepEqual(snapshot(outside), outsideBefore, input);
    assert.ok(afterwards.now - before.now < 150, `${input}: the shell holds ${afterwards.now - before.now} MB more`);
  }
  rmSync(big);
});

/** A PDF of the given object bodies (object 1 the catalogue), with a correct cross-reference table. */
function pdfOf(objects) {
  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}
const stream = (dict, data) => `<< ${dict} /Length ${data.length} >>\nstream\n${data}\nendstream`;
const onePage = (resources, content, ...more) =>
  pdfOf([
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources ${resources} /Contents 4 0 R >>`,
    stream('', content),
    ...more,
  ]);
// A tiling pattern whose cell paints itself, at a step of a hundredth of a point.
const selfTiling = onePage(
  '<< /Pattern << /P1 5 0 R >> >>',
  '/Pattern cs /P1 scn 0 0 595 842 re f',
  stream(
    '/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 0.01 /YStep 0.01 /Resources << /Pattern << /P1 5 0 R >> >>',
    '/Pattern cs /P1 scn 0 0 1 1 re f',
  ),
);
// A picture that declares 60000 x 60000 grey pixels and holds a few bytes of them.
const hugePicture = onePage(
  '<< /XObject << /Im1 5 0 R >> >>',
  'q 595 0 0 842 0 0 cm /Im1 Do Q',
  stream(
    '/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode',
    zlib.deflateSync(Buffer.alloc(4096)).toString('latin1'),
  ),
);

/** The application's own process (the driver's child), for its memory figures. */
function appPid() {
  return readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .find((d) => {
      try {
        return readFileSync(`/proc/${d}/stat`, 'latin1').split(') ')[1].split(' ')[1] === String(app.child.pid) &&
          /pagemint/.test(readFileSync(`/proc/${d}/cmdline`, 'latin1').split('\0')[0]);
      } catch {
        return false;
      }
    });
}
const memoryOf = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, 'latin1');
  const mb = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)[1]) / 1024;
  return { rss: mb('VmRSS'), peak: mb('VmHWM') };
};

test('only the app page may print, and what it prints is handed on unread: the window never waits on it', async (t) => {
  const pid = appPid();
  assert.ok(pid, 'the application process');
  const post = (frame, pdf) => {
    const b64 = JSON.stringify(pdf.toString('base64'));
    if (frame === 'top') return `window.webkit.messageHandlers.pagemintPrint.postMessage(${b64}); done('posted');`;
    const script = `webkit.messageHandlers.pagemintPrint.postMessage(${frame === 'forged' ? `{ key: '${'0'.repeat(64)}', document: ${b64} }` : b64}); parent.postMessage('posted', '*');`;
    const sandbox = frame === 'about:blank' ? '' : `f.sandbox = 'allow-scripts';`;
    const fill =
      frame === 'about:blank'
        ? `f.contentWindow.eval(${JSON.stringify(script)});`
        : '';
    return `const f = document.createElement('iframe');
      ${sandbox}
      ${frame === 'about:blank' ? '' : `f.srcdoc = '<script>' + ${JSON.stringify(script)} + '<\\/script>';`}
      window.addEventListener('message', (e) => done(String(e.data)), { once: true });
      document.body.appendChild(f);
      ${fill}`;
  };
  const refused = "A print request from outside the app's page was refused";
  const rows = [
    { name: 'an about:blank frame posts a PDF', frame: 'about:blank', pdf: selfTiling, log: refused },
    { name: 'a sandboxed srcdoc frame (opaque origin) posts a PDF', frame: 'sandboxed', pdf: selfTiling, log: refused },
    { name: 'a sandboxed frame forges the key', frame: 'forged', pdf: selfTiling, log: refused },
    { name: 'the app page posts no PDF', frame: 'top', pdf: Buffer.from('<html>not a PDF</html>'), log: 'The document to print was refused error=The document to print is no PDF' },
    { name: 'the app page prints a self-tiling pattern', frame: 'top', pdf: selfTiling, log: 'Print finished result=printed', prints: true },
    { name: 'the app page prints a picture declared 60000 x 60000', frame: 'top', pdf: hugePicture, log: 'Print finished result=printed', prints: true },
  ];
  const outsideBefore = snapshot(outside);
  for (const [i, row] of rows.entries()) {
    const printed = path.join(printedDir, `${i}.pdf`);
    writeFileSync(answers, `${JSON.stringify({ printer: 'Print to File', settings: { 'output-uri': `file://${printed}` } })}\n`);
    const from = logText().length;
    // The peak is the row's own: earlier rows' and tests' peaks are forgotten first.
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    const before = memoryOf(pid);
    const started = Date.now();
    const sent = await app.executeAsync(`const done = arguments[arguments.length - 1]; ${post(row.frame, row.pdf)}`, [], 10000);
    assert.equal(sent, 'posted', row.name);
    await eventually(() => logText().slice(from).includes(row.log), 10000, `${row.name}: "${row.log}"`);
    // The window answers at once while the job runs: nothing of the PDF is read on its thread.
    const roundTrip = Date.now();
    assert.equal(await app.execute('return 1 + 1', [], 5000), 2);
    const answeredMs = Date.now() - roundTrip;
    if (row.prints) {
      await eventually(() => existsSync(printed) && readFileSync(printed).equals(row.pdf), 10000, `${row.name}: the file printed as it is`);
    } else {
      // Nothing is to print: a print started would show its file within this pause.
      await pause(300);
      assert.ok(!existsSync(printed), `${row.name}: nothing printed`);
      // The dialog's answer is left untaken: no dialog was reached.
      assert.notEqual(readFileSync(answers, 'utf8').trim(), '', `${row.name}: the dialog was not reached`);
    }
    const after = memoryOf(pid);
    t.diagnostic(
      `${row.name} (${row.pdf.length} bytes): "${row.log}" after ${Date.now() - started} ms, a script answered in ${answeredMs} ms; ` +
        `RSS ${before.rss.toFixed(0)} -> ${after.rss.toFixed(0)} MB, peak ${before.peak.toFixed(0)} -> ${after.peak.toFixed(0)} MB`,
    );
    assert.ok(after.peak - before.rss < 100, `${row.name}: the peak was ${(after.peak - before.rss).toFixed(0)} MB above the start`);
  }
  writeFileSync(answers, '');
  assert.deepEqual(snapshot(outside), outsideBefore);
});
