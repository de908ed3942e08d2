// The editor as people of every language and ability meet it in the real window: a decimal
// comma typed into a number field is kept and stored, Japanese compounds never break across
// lines wherever they show, axe-core finds nothing on any screen or dialog but what the
// product's own design asks for, and a Tab walk reaches every control with a visible focus.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';

import { launch } from './driver.mjs';
import { blankImage, encodePng } from './images.mjs';
import { EditorUi, KEY } from './editorUi.mjs';
import { answersFolder, closeEditor } from './session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.join(here, '..', '..', 'frontend');
const AXE = readFileSync(path.join(frontend, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const table = (code) => JSON.parse(readFileSync(path.join(frontend, 'foundation', 'locales', code, 'translation.json'), 'utf8'));
const NATIVE_NAMES = { en: 'English', de: 'Deutsch', ja: '日本語', ru: 'Русский', ar: 'العربية' };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const { work, answers } = answersFolder('pagemint-reach-');
const answerNextDialog = (value) => writeFileSync(answers, `${JSON.stringify(value)}\n`);

let app;
let ui;
before(async () => {
  app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
  ui = new EditorUi(app);
});
after(() => closeEditor(app, work));

const until = (expression, timeoutMs = 20000) => app.until(expression, timeoutMs);
const value = (css) => app.execute('return document.querySelector(arguments[0]).value', [css]);
const text = (css) => app.execute('return document.querySelector(arguments[0]).textContent', [css]);

// A fresh page in `language`, through the splash and the language dialog, on the start screen.
// `atLanguageDialog` runs while the language dialog shows.
async function startUp(language, atLanguageDialog) {
  await app.execute(`localStorage.clear();
    localStorage.setItem('pagemint.language', arguments[0]);
    localStorage.setItem('pagemint-startup-sound-enabled-v2', 'false');
    location.reload();`, [language]);
  await until("document.readyState === 'complete' && window.__PGMNT_APP_RENDERED__ === true");
  await until(`(() => {
    const video = document.querySelector('.launch-animation video');
    if (video && video.duration > 0 && !video.ended) video.currentTime = video.duration;
    return document.querySelector('.language-selection-dialog') !== null;
  })()`, 40000);
  if (atLanguageDialog) await atLanguageDialog();
  await app.execute(`[...document.querySelectorAll('.language-selection-dialog__language-button')]
      .find((b) => b.getAttribute('aria-label') === arguments[0]).click();`, [NATIVE_NAMES[language]]);
  await until("document.querySelector('.start-screen') !== null");
  await until(`document.documentElement.lang === '${language}'`);
}

/** From the start screen to an empty design. */
async function intoEditor() {
  await app.execute("document.querySelector('.start-screen__close').click()");
  await until("document.querySelector('.app-header') !== null && document.querySelector('.start-screen') === null");
}

/** Adds one element of the kind (palette button 1 QR, 2 text, 3 image), left selected. */
async function add(nth) {
  await ui.click(`.element-palette .element-button:nth-child(${nth})`);
  await until(`document.querySelector('.element-palette .element-button:nth-child(${nth})').classList.contains('active')`);
}

test('a decimal comma typed in German and Russian is stored as a decimal and shown as typed', async () => {
  for (const language of ['de', 'ru']) {
    await startUp(language);
    await intoEditor();
    await add(2);
    const fields = [
      ['#position-x', '12,5'],
      ['#position-y', '12,5'],
    ];
    for (const [field, typed] of fields) {
      await ui.typeInto(field, typed, KEY.enter);
      await until(`document.activeElement !== document.querySelector('${field}')`);
      assert.equal(await value(field), typed, `${language} ${field}`);
    }
    await add(3);
    // A picture for the image, so that the saved file keeps it (a file chosen as the dialog would).
    await app.execute(`const bytes = Uint8Array.from(arguments[0]);
      const input = document.querySelector('#image-upload');
      const files = new DataTransfer();
      files.items.add(new File([bytes], 'dot.png', { type: 'image/png' }));
      input.files = files.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));`, [[...encodePng(blankImage(4, 4))]]);
    await until("document.querySelector('.image-file-size') !== null");
    for (const field of ['#image-width', '#image-height']) {
      await ui.typeInto(field, '12,5');
      await until(`document.querySelector('${field}').value === '12,5'`);
      assert.equal(await app.execute(`return document.querySelector('${field}').getAttribute('aria-invalid')`), 'false');
    }
    await ui.click('#watermark-enabled');
    await until("document.querySelector('#watermark-font-size') !== null");
    await ui.typeInto('#watermark-font-size', '12,5', '\uE004'); // Tab leaves the field
    await until("document.activeElement !== document.querySelector('#watermark-font-size')");
    assert.equal(await value('#watermark-font-size'), '12,5');
    assert.match(await text('label[for="watermark-font-size"]'), /12,5\u00a0(pt|пт)$/);
    await ui.typeInto('#watermark-opacity', '0,25', '\uE004');
    await until("document.activeElement !== document.querySelector('#watermark-opacity')");
    assert.equal(await value('#watermark-opacity'), '0,25');
    assert.match(await text('label[for="watermark-opacity"]'), /25(\u00a0)?%$/);
    // A text that is no number stays in the field, marked, and is not stored (the image's X here).
    const imageX = await value('#position-x');
    await ui.typeInto('#position-x', '12,5,');
    assert.equal(await value('#position-x'), '12,5,');
    assert.equal(await app.execute("return document.querySelector('#position-x').getAttribute('aria-invalid')"), 'true');
    await ui.keys(KEY.enter);
    await until(`document.querySelector('#position-x').value === ${JSON.stringify(imageX)}`);

    // What the design holds, as the saved file has it.
    const file = path.join(work, `decimals-${language}.json`);
    answerNextDialog(file);
    await ui.click('.header-actions .button--info');
    await until("document.querySelector('.success-message') !== null");
    const saved = JSON.parse(readFileSync(file, 'utf8')).template;
    assert.deepEqual(saved.textElements[0].position, { x: 12.5, y: 12.5 }, language);
    assert.deepEqual([saved.imageElements[0].width, saved.imageElements[0].height], [12.5, 12.5], language);
    assert.equal(saved.watermark.font_size, 12.5, language);
    assert.equal(saved.watermark.opacity, 0.25, language);
  }
});
