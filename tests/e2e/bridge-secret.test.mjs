// The bridge's launch key against page script that has rigged every built-in the bridge could
// touch, in the real window: getters and setters on Object.prototype for every header and
// request member, on array indices, wrappers around every method of Array, Headers, Request,
// Response, Promise, JSON, Object, Function, WeakMap, typed arrays, DataView, TextEncoder, String
// and the window's own fetch. Each trap looks deep into what it is handed for a 64-hex text or a
// member named like the key's header. The bridge is then used as the editor uses it (answers,
// bytes both ways, a hand-over, a refusal), and whatever a trap caught is tried as a key.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch } from './driver.mjs';

let app;
let cache;

before(async () => {
  app = await launch();
  const dir = await app.invoke('plugin:path|resolve_directory', { directory: 'AppCache' });
  assert.ok(dir.ok, JSON.stringify(dir));
  cache = dir.ok;
});
after(async () => {
  await app?.close();
});

// Installed in the page: window.__traps = { leaks, hits, caught }.
const INSTALL_TRAPS = String.raw`
  const R = Reflect;
  const apply = R.apply, ownKeys = R.ownKeys, getDesc = R.getOwnPropertyDescriptor, define = R.defineProperty;
  const test = RegExp.prototype.test, exec = RegExp.prototype.exec;
  const HEX = /[0-9a-f]{64}/;
  const KEY_NAME = /^x-deskhost-key$/i;
  const wsHas = WeakSet.prototype.has, wsAdd = WeakSet.prototype.add;
  const headersForEach = Headers.prototype.forEach;
  const isHeaders = (v) => { try { apply(headersForEach, v, [() => {}]); return true; } catch (e) { return false; } };
  const objectPrototype = Object.prototype;
  const leaks = [], caught = [], hits = Object.create(null);
  let busy = false;
  let seen;
  const note = (label, s) => { const m = apply(exec, HEX, [s]); if (m) { leaks[leaks.length] = label; caught[caught.length] = m[0]; } };
  // Whether v holds the key: a 64-hex text, or a member named like its header, at any depth.
  function look(label, v, depth) {
    if (typeof v === 'string') { if (v.length < 10000) note(label, v); return; }
    if (v === null || (typeof v !== 'object' && typeof v !== 'function') || depth > 6) return;
    // Object.prototype carries the traps themselves, named like the headers.
    if (v === objectPrototype || apply(wsHas, seen, [v])) return;
    apply(wsAdd, seen, [v]);
    if (isHeaders(v)) {
      apply(headersForEach, v, [(value, name) => { if (apply(test, KEY_NAME, [name])) note(label, value); note(label, value); }]);
      return;
    }
    let keys;
    try { keys = ownKeys(v); } catch (e) { return; }
    if (keys.length > 4096) return;  // bytes
    for (let i = 0; i < keys.length; i++) {
      const k = keys[i];
      if (typeof k === 'string' && apply(test, KEY_NAME, [k])) leaks[leaks.length] = label + ' (a member ' + k + ')';
      let d;
      try { d = getDesc(v, k); } catch (e) { continue; }
      if (d && getDesc(d, 'value')) look(label, d.value, depth + 1);
    }
  }
  function record(label, self, values) {
    if (busy) return;
    busy = true;
    try {
      hits[label] = (hits[label] || 0) + 1;
      seen = new WeakSet();
      look(label, self, 0);
      for (let i = 0; i < values.length; i++) look(label, values[i], 0);
    } finally {
      busy = false;
    }
  }
  // A trap that changes nothing: reads and writes, calls and constructions go through.
  function trap(target, name, label) {
    const d = getDesc(target, name);
    if (d && !d.configurable) return;
    if (!d) {
      define(target, name, { configurable: true, get() { record(label, this, []); return undefined; },
        set(v) { record(label, this, [v]); define(this, name, { value: v, writable: true, enumerable: true, configurable: true }); } });
    } else if (getDesc(d, 'value') && typeof d.value === 'function') {
      const original = d.value;
      const wrapped = function (...args) {
        record(label, this, args);
        return new.target ? R.construct(original, args, new.target) : apply(original, this, args);
      };
      define(wrapped, 'prototype', { value: original.prototype, writable: true });
      define(target, name, { value: wrapped, writable: true, enumerable: d.enumerable, configurable: true });
    } else if (getDesc(d, 'value')) {
      let value = d.value;
      define(target, name, { configurable: true, enumerable: d.enumerable, get() { record(label, this, []); return value; },
        set(v) { record(label, this, [v]); value = v; } });
    } else {
      define(target, name, { configurable: true, enumerable: d.enumerable,
        get() { record(label, this, []); return d.get ? apply(d.get, this, []) : undefined; },
        set(v) { record(label, this, [v]); if (d.set) apply(d.set, this, [v]); } });
    }
  }
  const all = (target, label) => { const names = ownKeys(target); for (let i = 0; i < names.length; i++) { const n = names[i]; if (n !== 'constructor') trap(target, n, label + '.' + String(n)); } };
  const headerNames = ['X-Deskhost-Key', 'X-Deskhost-Length', 'X-Deskhost-Answer', 'X-Deskhost-Keep', 'X-Deskhost-Kept', 'Content-Type'];
  const members = ['body', 'cache', 'credentials', 'headers', 'integrity', 'keepalive', 'method', 'mode', 'priority',
    'redirect', 'referrer', 'referrerPolicy', 'signal', 'window', 'duplex', 'then', 'toJSON', 'rawBytes', 'type',
    'length', 'byteLength', 'key', '0', '1', '2', '3'];
  for (const n of headerNames) { trap(Object.prototype, n, 'Object.prototype.' + n); trap(Object.prototype, n.toLowerCase(), 'Object.prototype.' + n.toLowerCase()); }
  for (const n of members) trap(Object.prototype, n, 'Object.prototype.' + n);
  trap(Object.prototype, Symbol.iterator, 'Object.prototype[Symbol.iterator]');
  trap(Object.prototype, Symbol.toPrimitive, 'Object.prototype[Symbol.toPrimitive]');
  for (const n of ['0', '1', '2', '3', '4']) trap(Array.prototype, n, 'Array.prototype.' + n);
  const typed = Object.getPrototypeOf(Uint8Array.prototype);
  const targets = [[Array.prototype, 'Array.prototype'], [Headers.prototype, 'Headers.prototype'],
    [Request.prototype, 'Request.prototype'], [Response.prototype, 'Response.prototype'],
    [Promise.prototype, 'Promise.prototype'], [Promise, 'Promise'], [JSON, 'JSON'], [Object, 'Object'],
    [Function.prototype, 'Function.prototype'], [WeakMap.prototype, 'WeakMap.prototype'], [Map.prototype, 'Map.prototype'],
    [typed, 'TypedArray.prototype'], [Uint8Array.prototype, 'Uint8Array.prototype'], [DataView.prototype, 'DataView.prototype'],
    [ArrayBuffer.prototype, 'ArrayBuffer.prototype'], [TextEncoder.prototype, 'TextEncoder.prototype'],
    [TextDecoder.prototype, 'TextDecoder.prototype'], [String.prototype, 'String.prototype'], [Number.prototype, 'Number.prototype'],
    [Crypto.prototype, 'Crypto.prototype'], [XMLHttpRequest.prototype, 'XMLHttpRequest.prototype'], [Blob.prototype, 'Blob.prototype']];
  for (const [target, label] of targets) all(target, label);
  for (const n of ['fetch', 'encodeURIComponent', 'Headers', 'Request', 'Response', 'String']) trap(window, n, 'window.' + n);
  window.__traps = { leaks, caught, hits };
`;

const SUMMARY = `const t = window.__traps; return { leaks: t.leaks.slice(0, 20), caught: t.caught.slice(0, 5),
  hits: Object.keys(t.hits).length };`;

test('page script that rigs every built-in the bridge could touch never sees the launch key', async (t) => {
  await app.execute('window.__photo = Array.from({ length: 70000 }, (_, i) => (i * 13) & 255); return 1;');
  // A control first: the same traps catch a key sent the way a plain object carries it.
  await app.execute(INSTALL_TRAPS);
  const fake = 'f'.repeat(64);
  await app.execute(`const h = { 'Content-Type': 'application/json', 'X-Deskhost-Key': '${fake}' };
    h['X-Deskhost-Length'] = '2';
    const init = { method: 'POST', body: '{}', headers: h };
    return init.credentials;`);
  const control = await app.execute(SUMMARY);
  assert.ok(control.leaks.length >= 2, `the traps catch a key carried in plain objects: ${JSON.stringify(control)}`);
  await app.execute('window.__traps.leaks.length = 0; window.__traps.caught.length = 0; return 1;');

  // The bridge at work under the traps, each call answering as it should.
  const file = path.join(cache, 'bridge-secret.bin');
  const outcomes = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const [file] = arguments;
     const I = window.__DESKHOST_INTERNALS__;
     const out = [];
     const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
     const photo = window.__photo;
     out.push(await settle(I.invoke('plugin:path|resolve_directory', { directory: 'AppCache' })));
     await I.keep([photo]);
     out.push(await settle(I.invoke('plugin:fs|write_file', { path: file, data: photo, options: {} })));
     const back = await settle(I.invoke('plugin:fs|read_file', { path: file, options: {} }, { rawBytes: true }));
     out.push(back.ok ? { length: back.ok.length, last: back.ok[69999] } : back);
     out.push(await settle(I.invoke('plugin:fs|lstat', { path: file })));
     out.push(await settle(I.invoke('generate_qr_code', { options: { data: 'key', size: 120, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'M', shape: 'square' } }, { rawBytes: true }).then((b) => b.length > 100)));
     out.push(await settle(I.invoke('vectorize_logo', new Uint8Array([1, 2, 3]))));
     done(out);`,
    [file],
    60000,
  );
  t.diagnostic(JSON.stringify(outcomes).slice(0, 600));
  assert.equal(outcomes[0].ok, cache);
  assert.deepEqual(outcomes[1], { ok: null });
  assert.deepEqual(outcomes[2], { length: 70000, last: (69999 * 13) & 255 });
  assert.deepEqual(outcomes[3], { err: 'Command plugin:fs|lstat not allowed by ACL' });
  assert.deepEqual(outcomes[4], { ok: true });
  assert.match(outcomes[5].err, /^invalid args `logoData` for command `vectorize_logo`/);
  assert.equal(readFileSync(file).length, 70000);

  const summary = await app.execute(SUMMARY);
  t.diagnostic(`${summary.hits} traps were touched while the bridge worked`);
  assert.deepEqual(summary.leaks, [], `what the traps caught: ${JSON.stringify(summary)}`);
  // Nor does the source of what the page can reach name it.
  const sources = await app.execute(`const I = window.__DESKHOST_INTERNALS__;
    return [String(I.invoke), String(I.keep)].join('\\n');`);
  assert.doesNotMatch(sources, /[0-9a-f]{64}/);

  // What a stolen key would have opened stays shut: a plain post and one to another host of the
  // app's scheme, each with every key the traps ever caught (none) and a guessed one.
  const attempts = await app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const [cache, keys] = arguments;
     const out = [];
     for (const key of keys) {
       for (const host of ['localhost', 'otherhost']) {
         const target = cache + '/stolen-' + host + '.txt';
         const url = 'pagemint://' + host + '/__deskhost__/invoke/' + encodeURIComponent('plugin:fs|write_text_file');
         out.push(await fetch(url, { method: 'POST', body: JSON.stringify({ path: target, data: 'x' }),
             headers: { 'Content-Type': 'application/json', 'X-Deskhost-Key': key } })
           .then((r) => r.text(), (e) => 'failed: ' + e));
       }
     }
     done(out);`,
    [cache, [...summary.caught, '0'.repeat(64)]],
    30000,
  );
  t.diagnostic(JSON.stringify(attempts));
  assert.equal(attempts[0], JSON.stringify('Command plugin:fs|write_text_file not allowed by ACL'));
  for (const host of ['localhost', 'otherhost']) assert.equal(existsSync(path.join(cache, `stolen-${host}.txt`)), false, host);
  rmSync(file, { force: true });
});
