// A small WebDriver client that drives the real Pagemint window through WebKitWebDriver.
// Plain Node (20+): no packages. Every request has a time-out, and the driver (with the
// application it started) is killed as a process group on close, on a failed launch and when
// this process exits, so a test run never hangs or leaves windows behind.
//
//   import { launch } from './driver.mjs';
//   const app = await launch();                       // PAGEMINT_BIN or build/test/pagemint
//   const answer = await app.invoke('x', {});         // { ok: value } or { err: rejection }
//   const title = await app.execute('return document.title');
//   await app.screenshot('/tmp/window.png');
//   await app.close();

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');

export const DEFAULT_BIN = process.env.PAGEMINT_BIN ?? path.join(root, 'build', 'test', 'pagemint');
const DRIVER = process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver';

const live = new Set();
function killAll() {
  for (const app of live) app.kill();
}
process.on('exit', killAll);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    killAll();
    process.exit(130);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every limit below (and every limit a test passes to them) is how long a state may take on an
// idle machine, multiplied by PATIENCE: the suite then holds on a machine four times slower
// (loaded, or two cores). A limit only decides when a failure is declared; a passing wait ends
// as soon as its state holds.
export const PATIENCE = Number(process.env.PAGEMINT_E2E_PATIENCE) || 4;
export const patient = (ms) => ms * PATIENCE;

// For a test whose point is that nothing happens within a time: the pause is as long as the thing
// would take to show on an idle machine, scaled like every limit so that a slow machine still sees it.
export const pause = (ms) => sleep(patient(ms));

// Polls `check` (a function answering a value, sync or async) until it answers something truthy
// and answers that; fails after the limit (scaled by PATIENCE) naming `what`.
export async function eventually(check, timeoutMs, what, everyMs = 50) {
  const limit = patient(timeoutMs);
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${limit} ms`);
    await sleep(everyMs);
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {}

class App {
  constructor(child, port, profile, log) {
    this.child = child;
    this.base = `http://127.0.0.1:${port}`;
    this.profile = profile;
    this.log = log;
    this.session = null;
    this.exited = false;
    child.on('exit', () => {
      this.exited = true;
    });
  }

  // One WebDriver command; fails on an error answer, a dead driver or the time-out.
  async request(method, route, body, timeoutMs = 30000) {
    if (this.exited) throw new WebDriverError(`WebKitWebDriver has exited; its output:\n${this.log.join('')}`);
    timeoutMs = patient(timeoutMs);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await fetch(this.base + route, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: controller.signal,
      });
      const text = await response.text();
      const json = text ? JSON.parse(text) : {};
      if (!response.ok || (json.value && json.value.error)) {
        const v = json.value ?? {};
        throw new WebDriverError(`${method} ${route}: ${v.error ?? response.status}: ${v.message ?? text}`);
      }
      return json.value;
    } catch (e) {
      if (e.name === 'AbortError') throw new WebDriverError(`${method} ${route} timed out after ${timeoutMs} ms`);
      throw e;
    } finally {
      clearTimeout(timer);
    }
  }

  sessionRoute(suffix) {
    if (!this.session) throw new WebDriverError('no session');
    return `/session/${this.session}${suffix}`;
  }

  // Runs a script in the page (its body; `arguments` holds args) and returns its value.
  async execute(script, args = [], timeoutMs = 30000) {
    return this.request('POST', this.sessionRoute('/execute/sync'), { script, args }, timeoutMs);
  }

  // Runs an asynchronous script: it ends by calling arguments[arguments.length - 1](value).
  async executeAsync(script, args = [], timeoutMs = 30000) {
    await this.request('POST', this.sessionRoute('/timeouts'), { script: patient(timeoutMs) });
    return this.request('POST', this.sessionRoute('/execute/async'), { script, args }, timeoutMs + 5000);
  }

  // Invokes a command from the page: { ok: value } when it resolves, { err: value } when it rejects.
  async invoke(command, args, timeoutMs = 30000) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const [command, args, hasArgs] = arguments;
       const p = hasArgs ? window.__DESKHOST_INTERNALS__.invoke(command, args)
                         : window.__DESKHOST_INTERNALS__.invoke(command);
       p.then((ok) => done({ ok }), (err) => done({ err: typeof err === 'string' ? err : String(err) }));`,
      [command, args ?? null, args !== undefined],
      timeoutMs,
    );
  }

  async title() {
    return this.request('GET', this.sessionRoute('/title'));
  }

  async windowRect() {
    return this.request('GET', this.sessionRoute('/window/rect'));
  }

  // Takes a screenshot of the window as the display shows it; writes it to `file` when given.
  // Returns the PNG bytes. The display's own pixels are what a user sees, and the webview's
  // snapshot (WebDriver's screenshot) can stall for good after a redraw when the webview draws
  // with its shared-memory renderer, as the program has it do on machines without a GPU.
  async screenshot(file) {
    // With more than one program open, the newest window (X hands later clients higher ids).
    this.windowId ??= execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Pagemint$'])
      .toString()
      .trim()
      .split('\n')
      .reduce((a, b) => (Number(b) > Number(a) ? b : a));
    // png24: plain 8-bit RGB; left to choose, ImageMagick writes a palette for a shot of few colours.
    const png = execFileSync('import', ['-window', this.windowId, 'png24:-'], { maxBuffer: 64 << 20 });
    if (file) writeFileSync(file, png);
    return png;
  }

  // Waits until the page has drawn two frames and run a task after them: what the input sent
  // before set off (state updates, effects, zero-delay timers) has then run.
  async settle() {
    return this.executeAsync(
      'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(null), 0)));',
    );
  }

  // Waits until no animation or transition of a set length runs in the page (an entrance, a fade),
  // so that what a test looks at is the state they end in.
  async still(timeoutMs = 5000) {
    await this.settle();
    await this.until(
      "document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity)",
      timeoutMs,
    );
  }

  // Polls until the JavaScript expression is true in the page (e.g. "window.__PGMNT_APP_RENDERED__ === true").
  async waitFor(expression, timeoutMs = 30000) {
    timeoutMs = patient(timeoutMs);
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        if ((await this.execute(`return Boolean(${expression});`, [], 5000)) === true) return;
      } catch (e) {
        last = e;
      }
      await sleep(100);
    }
    throw new WebDriverError(`not true after ${timeoutMs} ms: ${expression}${last ? `: ${last.message}` : ''}`);
  }

  // Polls a page expression until it is truthy and answers its value. A poll that meets a page
  // being reloaded is tried again. `explain`, when given, adds what the page shows to the
  // failure (an async function answering text).
  async until(expression, timeoutMs = 20000, explain) {
    timeoutMs = patient(timeoutMs);
    const end = Date.now() + timeoutMs;
    let value;
    let last;
    while (Date.now() < end) {
      try {
        value = await this.execute(`return ${expression};`);
        last = undefined;
        if (value) return value;
      } catch (e) {
        if (!(e instanceof WebDriverError)) throw e;
        last = e;
      }
      await sleep(50);
    }
    const more = explain ? `; ${await explain()}` : '';
    const failed = last ? `; last poll failed: ${last.message}` : '';
    throw new WebDriverError(`still false after ${timeoutMs} ms: ${expression} (last: ${JSON.stringify(value)}${failed}${more})`);
  }

  // Walks the start-up screens (English, then a new template) until the editor shows its page
  // with no start-up dialog left over it.
  async openEditor(timeoutMs = 60000) {
    timeoutMs = patient(timeoutMs);
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      const step = await this.execute(`
        if (document.querySelector('.app-body .margin-area') && !document.querySelector('.start-screen, .language-selection-dialog')) return 'ready';
        const language = document.querySelector('.language-selection-dialog button[aria-label="English"]');
        if (language) { language.click(); return 'language'; }
        const create = document.querySelector('.start-screen__button--primary');
        if (create) { create.click(); return 'start'; }
        return 'waiting';`);
      if (step === 'ready') return;
      await sleep(100);
    }
    throw new WebDriverError(`the editor did not show within ${timeoutMs} ms`);
  }

  // Polls until the page has loaded and the invoke channel is in place.
  async waitForPage(timeoutMs = 30000) {
    return this.waitFor(
      "document.readyState === 'complete' && typeof window.__DESKHOST_INTERNALS__ === 'object'",
      timeoutMs,
    );
  }

  kill() {
    live.delete(this);
    if (!this.exited && this.child.pid) {
      try {
        process.kill(-this.child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    if (this.profile) {
      rmSync(this.profile, { recursive: true, force: true });
      this.profile = null;
    }
  }

  // Ends the session (which closes the window) and stops the driver.
  async close() {
    if (this.session) {
      try {
        await this.request('DELETE', `/session/${this.session}`, undefined, 5000);
      } catch {
        // the kill below cleans up anyway
      }
      this.session = null;
    }
    const end = Date.now() + patient(2000);
    while (!this.exited && Date.now() < end) await sleep(50);
    this.kill();
  }
}

// Starts WebKitWebDriver, which starts the application, and opens a session on its window.
// `env` adds to the environment of both (the application inherits the driver's); `ready`, when
// given, is a JavaScript expression to wait for after the page has loaded.
export async function launch({ bin = DEFAULT_BIN, env = {}, ready, timeoutMs = 60000 } = {}) {
  const port = await freePort();
  const profile = mkdtempSync(path.join(os.tmpdir(), 'pagemint-e2e-'));
  const log = [];
  const child = spawn(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    detached: true, // its own process group: the application dies with it
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      XDG_DATA_HOME: path.join(profile, 'data'),
      XDG_CACHE_HOME: path.join(profile, 'cache'),
      XDG_CONFIG_HOME: path.join(profile, 'config'),
      NO_COLOR: '1',
      ...env,
    },
  });
  const keep = (chunk) => {
    log.push(chunk.toString());
    if (log.length > 400) log.shift();
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const app = new App(child, port, profile, log);
  live.add(app);
  child.on('error', (e) => log.push(`failed to start ${DRIVER}: ${e.message}\n`));
  timeoutMs = patient(timeoutMs);
  const end = Date.now() + timeoutMs;
  // What is left of the (scaled) limit, as an idle-machine limit for the calls that scale again.
  const left = () => Math.max(1000, (end - Date.now()) / PATIENCE);
  try {
    // The driver is up when it answers its status.
    for (;;) {
      if (app.exited) throw new WebDriverError(`${DRIVER} exited at start:\n${log.join('')}`);
      try {
        const status = await app.request('GET', '/status', undefined, 2000);
        if (status && status.ready !== false) break;
      } catch (e) {
        if (e instanceof WebDriverError && app.exited) throw e;
      }
      if (Date.now() > end) throw new WebDriverError(`${DRIVER} did not answer in ${timeoutMs} ms`);
      await sleep(50);
    }
    const created = await app.request(
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: bin, args: [] } } } },
      left(),
    );
    app.session = created.sessionId;
    await app.waitForPage(left());
    if (ready) await app.waitFor(ready, left());
    return app;
  } catch (e) {
    app.kill();
    throw new WebDriverError(`${e.message}\n--- driver output ---\n${log.join('')}`);
  }
}
