// Runs every tests/e2e/*.test.mjs with Node's test runner against the real application
// (PAGEMINT_BIN, default build/test/pagemint) and exits non-zero when any fails. Needs a display
// (scripts/test.sh runs it under xvfb-run). The whole run is bounded: after
// PAGEMINT_E2E_TIMEOUT_S seconds it is killed and counted as failed. Both that bound and each
// test's own (for tests that set none) are an idle machine's figure times PATIENCE (driver.mjs),
// so they hold on a loaded or a two-core machine: by default 1800 s for the run (about 300 s
// idle) and 300 s a test (the longest without a bound of its own takes under 30 s idle).

import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { DEFAULT_BIN, patient } from './driver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((f) => f.endsWith('.test.mjs'))
  .sort()
  .map((f) => path.join(here, f));

if (!existsSync(DEFAULT_BIN)) {
  console.error(`e2e: the application is not built: ${DEFAULT_BIN}`);
  process.exit(1);
}
if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  console.error('e2e: no display; run under xvfb-run');
  process.exit(1);
}
if (files.length === 0) {
  console.error('e2e: no tests found');
  process.exit(1);
}

const limit = process.env.PAGEMINT_E2E_TIMEOUT_S ? Number(process.env.PAGEMINT_E2E_TIMEOUT_S) * 1000 : patient(450000);
const perTest = patient(75000);
const child = spawn(process.execPath, ['--test', '--test-concurrency=1', `--test-timeout=${perTest}`, ...files], {
  stdio: 'inherit',
  detached: true,
  env: { ...process.env, PAGEMINT_BIN: DEFAULT_BIN },
});
const timer = setTimeout(() => {
  console.error(`e2e: still running after ${limit / 1000} s; stopping`);
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // gone already
  }
}, limit);
const stop = () => {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // gone already
  }
  process.exit(130);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
child.on('exit', (code, signal) => {
  clearTimeout(timer);
  process.exit(code === 0 && !signal ? 0 : 1);
});
