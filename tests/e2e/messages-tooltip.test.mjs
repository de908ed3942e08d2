// After Save the pointer still rests on the Save button, and the toolkit shows that button's
// tooltip (a window of its own, below the pointer); the success message must stay clear of it.
// Both are measured on the display itself: the tooltip's window and the message's box.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { eventually, launch } from './driver.mjs';
import { overlaps, screenWindows } from './windows.mjs';
import { EditorUi } from './editorUi.mjs';

const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-tooltip-'));
const answers = path.join(work, 'dialog-answers.txt');

let app;
before(async () => {
  writeFileSync(answers, '');
  app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
});
after(async () => {
  await app?.close();
  rmSync(work, { recursive: true, force: true });
});

test("after Save, the Save button's tooltip does not cover the success message", async (t) => {
  const ui = new EditorUi(app);
  await ui.openEmptyDesign();
  appendFileSync(answers, JSON.stringify(path.join(work, 'letter.json')) + '\n');
  const windowsBefore = screenWindows();
  const main = windowsBefore.reduce((a, b) => (a.width * a.height >= b.width * b.height ? a : b));
  // The display's own pointer: the toolkit shows tooltips for it only. The click hides a
  // tooltip until the pointer moves again, as a hand on the mouse does.
  const save = await ui.centre('button[aria-label="Save template to a file"]');
  const [x, y] = [Math.round(main.x + save.x), Math.round(main.y + save.y + 8)];
  execFileSync('xdotool', ['mousemove', String(x), String(y)]);
  await ui.until(`document.querySelector('button[aria-label="Save template to a file"]').matches(':hover')`);
  execFileSync('xdotool', ['click', '1']);
  await ui.until("document.querySelector('.success-message') !== null");
  execFileSync('xdotool', ['mousemove', String(x + 1), String(y)]);
  const tooltip = await eventually(
    () => screenWindows().find((w) => !windowsBefore.some((b) => b.id === w.id) && w.width < 700 && w.height < 200),
    3000,
    'a tooltip window over the Save button',
  );
  const box = await app.execute(`const m = document.querySelector('.success-message');
    const r = m.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, text: m.textContent };`);
  assert.match(box.text, /Template saved successfully!/);
  const message = { x: main.x + box.x, y: main.y + box.y, width: box.width, height: box.height };
  t.diagnostic(`tooltip ${JSON.stringify(tooltip)}, message ${JSON.stringify(message)}`);
  assert.ok(!overlaps(tooltip, message), `the tooltip ${JSON.stringify(tooltip)} covers the message ${JSON.stringify(message)}`);
});
