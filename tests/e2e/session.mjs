// The start and end of a test file that drives the editor of the test build with a dialog
// answers file: a fresh folder for its files, the application open on an empty design.

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launch } from './driver.mjs';
import { EditorUi } from './editorUi.mjs';

/** A fresh folder named from `prefix`, holding an empty answers file for the test build's dialogs. */
export function answersFolder(prefix) {
  const work = mkdtempSync(join(tmpdir(), prefix));
  const answers = join(work, 'dialog-answers.txt');
  writeFileSync(answers, '');
  return { work, answers };
}

/** The application launched with `env` beside the answers file, on an empty design. */
export async function openEditorWithAnswers(answers, env = {}) {
  const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers, ...env } });
  await app.openEditor();
  return app;
}

/** A fresh answers folder and the application on an empty design, with input through `ui`. */
export async function startEditor(prefix) {
  const { work, answers } = answersFolder(prefix);
  const app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
  const ui = new EditorUi(app);
  await ui.openEmptyDesign();
  return { work, answers, app, ui };
}

/** Closes the application (if it started) and removes the folder (if made). */
export async function closeEditor(app, work) {
  await app?.close();
  if (work) rmSync(work, { recursive: true, force: true });
}
