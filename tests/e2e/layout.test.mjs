// Every language laid out in the real window at its default 1200 x 800: no control of the start
// screen, the main screen, the editors of each element kind, the dialogs or the print preview's
// header overflows its box, no text breaks inside a word (a Japanese phrase counts as a word), no
// dialog hides text without a visible scroll bar, bold Latin text is bold, and in Arabic every
// inserted or English run reads in its own order. PAGEMINT_E2E_SHOTS names a folder to keep a
// screenshot of each screen.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launch } from './driver.mjs';

const ALL_LANGUAGES = ['en', 'sv', 'es', 'fr', 'fi', 'pl', 'de', 'ja', 'ru', 'ar'];
// PAGEMINT_E2E_LANGUAGES (codes separated by commas) narrows the run while working on one language.
const LANGUAGES = process.env.PAGEMINT_E2E_LANGUAGES ? process.env.PAGEMINT_E2E_LANGUAGES.split(',') : ALL_LANGUAGES;
const shots = process.env.PAGEMINT_E2E_SHOTS;
if (shots) mkdirSync(shots, { recursive: true });


let app;
before(async () => {
  app = await launch();
});
after(async () => {
  await app?.close();
});

const until = (expression, timeoutMs = 20000) => app.until(expression, timeoutMs);

// Runs in the page: the controls under `selector` that overflow their box, and the words that a
// line break splits. A word is a run without blanks; a split word has its characters on more
// than one line box.
const MEASURE = `
const [selector] = arguments;
const CONTROLS = 'button, a, label, select, h1, h2, h3, [role="button"], [role="radio"], [role="tab"], .element-label, .qr-editor-label';
const problems = [];
const name = (el) => {
  const id = el.id ? '#' + el.id : '';
  const cls = typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\\s+/).join('.') : '';
  return el.tagName.toLowerCase() + id + cls;
};
const visible = (el) => {
  const box = el.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return false;
  const style = getComputedStyle(el);
  return style.visibility !== 'hidden' && style.display !== 'none';
};
for (const root of document.querySelectorAll(selector)) {
  for (const el of root.querySelectorAll(CONTROLS)) {
    if (!visible(el) || el.closest('.visually-hidden, .sr-only, .skip-link')) continue;
    const style = getComputedStyle(el);
    // A box that cuts its text with an ellipsis shows where it cuts; the cut's side is checked below.
    const ellipsis = style.textOverflow === 'ellipsis';
    if (el.tagName !== 'SELECT' && !ellipsis && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) {
      problems.push({ kind: 'overflow', control: name(el), text: el.textContent.trim().slice(0, 60), scrollWidth: el.scrollWidth, clientWidth: el.clientWidth });
      continue;
    }
    if (style.overflowY !== 'visible' && el.scrollHeight > el.clientHeight + 1 && el.clientHeight > 0) {
      problems.push({ kind: 'overflow-y', control: name(el), text: el.textContent.trim().slice(0, 60), scrollHeight: el.scrollHeight, clientHeight: el.clientHeight });
      continue;
    }
  }
  // Words split over two lines, in every visible text of the screen. A word is a run without
  // blanks or marked phrase breaks; a break right after a hyphen or a slash is the word's own.
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || !visible(parent) || parent.closest('.visually-hidden, .sr-only, .skip-link, .canvas, option, select')) continue;
    for (const match of node.data.matchAll(/[^\\s\\u200B]+/g)) {
      let at = match.index;
      for (const piece of match[0].split(/(?<=[-/])/)) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + piece.length);
        at += piece.length;
        const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (tops.size > 1) problems.push({ kind: 'broken-word', control: name(parent), word: piece });
      }
    }
  }
  // No text runs past the side of a box that clips it (a scrolled box clips only up and down
  // here: none of these screens scrolls sideways).
  const texts = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = texts.nextNode(); node; node = texts.nextNode()) {
    const parent = node.parentElement;
    if (!parent || !node.data.trim() || !visible(parent) || parent.closest('.canvas, option, select, .visually-hidden, .sr-only, .skip-link')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    for (let box = parent; box && box !== document.body; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      if (style.textOverflow === 'ellipsis') break;
      const edge = box.getBoundingClientRect();
      const inner = { left: edge.left + box.clientLeft, right: edge.left + box.clientLeft + box.clientWidth };
      if (rects.some((r) => r.right > inner.right + 1 || r.left < inner.left - 1)) {
        problems.push({ kind: 'clipped', control: name(parent), box: name(box), text: node.data.trim().slice(0, 60) });
        break;
      }
    }
  }
  // A dialog that holds more than it shows must say so with a scroll bar that stays visible.
  const DIALOG_BOXES = '.about-dialog__content, .confirmation-dialog, .start-screen__content, .language-selection-dialog__content';
  for (const box of [root, ...root.querySelectorAll('*')].filter((el) => el.matches(DIALOG_BOXES))) {
    const style = getComputedStyle(box);
    if (!/(auto|scroll)/.test(style.overflowY) || !visible(box) || box.clientHeight === 0) continue;
    if (box.scrollHeight > box.clientHeight + 1 && box.offsetWidth - box.clientWidth < 4)
      problems.push({ kind: 'hidden-scroll', control: name(box), scrollHeight: box.scrollHeight, clientHeight: box.clientHeight });
  }
}
// The header's action row and settings row each stay on one line at this window size, and
// Latin texts read left to right.
const within = (inner) => [...document.querySelectorAll(selector)].flatMap((root) => [...root.querySelectorAll(inner)]);
for (const row of within('.header-actions, .header-settings')) {
  const items = [...row.children].filter((child) => visible(child) && getComputedStyle(child).position !== 'absolute');
  // An item that starts below the bottom of another has gone to a line of its own.
  const boxes = items.map((child) => child.getBoundingClientRect());
  const firstBottom = Math.min(...boxes.map((box) => box.bottom));
  const below = items.filter((child, i) => boxes[i].top >= firstBottom - 1);
  if (below.length > 0) problems.push({ kind: 'row-wrapped', control: name(row), moved: below.map(name) });
}
// Character boxes of mixed-direction text are not reliable to read back, so the rule is checked
// on the style: in a right-to-left page a Latin-only text must run left to right on its own.
if (document.documentElement.dir === 'rtl') {
  // Each run the translator isolated (between U+2068 and U+2069) and each text without any
  // right-to-left letter: when it starts with a left-to-right letter or digit, its first
  // character stands left of its last one on their line, and a Latin-only text ends at the right.
  const LTR = /[A-Za-z0-9\\u00C0-\\u024F]/;
  const RTL = /[\\u0590-\\u08FF\\uFB1D-\\uFDFF\\uFE70-\\uFEFF]/;
  const boxOf = (node, index) => {
    const range = document.createRange();
    range.setStart(node, index);
    range.setEnd(node, index + 1);
    return [...range.getClientRects()].find((r) => r.width > 0);
  };
  const checkRun = (node, start, end, control) => {
    const text = node.data.slice(start, end);
    const firstStrong = text.match(/[A-Za-z\\u0590-\\u08FF\\uFB1D-\\uFDFF\\uFE70-\\uFEFF]/);
    if (firstStrong ? RTL.test(firstStrong[0]) : !LTR.test(text)) return;
    // Letters and digits: the neutrals at a run's edges rightly take the sentence's direction.
    const shown = [...text.matchAll(/[A-Za-z0-9\\u00C0-\\u024F]/g)];
    if (shown.length < 2) return;
    const first = boxOf(node, start + shown[0].index);
    const last = boxOf(node, start + shown.at(-1).index);
    if (!first || !last || Math.abs(first.top - last.top) > 2) return;
    if (first.left >= last.left)
      problems.push({ kind: 'bidi-order', control, run: text, firstLeft: Math.round(first.left), lastLeft: Math.round(last.left) });
    // A whole text in English ends where English ends: "saved!" keeps its "!" at the right.
    const mark = text.search(/[.!?:]\\s*$/);
    if (mark > shown.at(-1).index && node.parentElement.textContent.trim() === node.data.trim()) {
      const box = boxOf(node, start + mark);
      if (box && Math.abs(box.top - last.top) <= 2 && box.left < last.left)
        problems.push({ kind: 'bidi-order', control, run: text, punctuation: text[mark] });
    }
  };
  for (const root of document.querySelectorAll(selector)) {
    const texts = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node; node = texts.nextNode()) {
      const parent = node.parentElement;
      if (!parent || !visible(parent) || parent.closest('.canvas, option, select, input, textarea')) continue;
      for (const run of node.data.matchAll(/\\u2068([^\\u2069]*)\\u2069/g)) checkRun(node, run.index + 1, run.index + 1 + run[1].length, name(parent));
      if (!RTL.test(node.data) && LTR.test(node.data)) checkRun(node, 0, node.data.length, name(parent));
      // A count out of a maximum reads "0/2331", whatever the sentence around it.
      for (const pair of node.data.matchAll(/\\d[\\d.,]*\\/\\d[\\d.,]*/g)) checkRun(node, pair.index, pair.index + pair[0].length, name(parent));
    }
  }
  // A label that begins in English (an address) runs left to right, so a long one is cut at
  // its logical end: "https://example.org/let…", not "…mple.org/letters?id".
  for (const el of within('.element-label')) {
    const strong = el.textContent.match(/[A-Za-z\\u0590-\\u08FF\\uFB1D-\\uFDFF\\uFE70-\\uFEFF]/);
    if (strong && !RTL.test(strong[0]) && getComputedStyle(el).direction !== 'ltr')
      problems.push({ kind: 'bidi-cut', control: name(el), text: el.textContent });
  }
  // A button's label takes its direction from the button, not its bidi rule.
  for (const el of within('.donation-button')) {
    const style = getComputedStyle(el);
    if (style.direction !== 'ltr')
      problems.push({ kind: 'bidi', control: name(el), text: el.textContent, direction: style.direction, unicodeBidi: style.unicodeBidi });
  }
}
return problems;
`;

const found = [];

// Runs in the page: the interface font's width at 400 to 700 (each weight loaded first), and
// every face that failed to load. Bold that falls back to the regular face keeps one width.
const WEIGHTS = `
const done = arguments[arguments.length - 1];
const family = getComputedStyle(document.documentElement).getPropertyValue('--font-family-base');
const weights = [400, 500, 600, 700, 800];
Promise.all(weights.map((w) => document.fonts.load(w + ' 32px Inter'))).then(() => {
  const probe = document.createElement('span');
  probe.style.cssText = 'position:absolute;left:-9999px;top:0;font-size:32px;white-space:nowrap;font-family:' + family;
  probe.textContent = 'Export PDF Save Template';
  document.body.append(probe);
  const widths = weights.map((w) => { probe.style.fontWeight = String(w); return probe.getBoundingClientRect().width; });
  probe.remove();
  const failed = [...document.fonts].filter((f) => f.status === 'error').map((f) => f.family + ' ' + f.weight);
  const loaded = [...document.fonts].filter((f) => /Inter/.test(f.family) && f.status === 'loaded').map((f) => Number(f.weight)).sort();
  done({ widths, failed, loaded });
}, (e) => done({ error: String(e) }));
`;

async function check(screen, selector, language) {
  const problems = await app.execute(MEASURE, [selector]);
  for (const problem of problems) found.push({ language, screen, ...problem });
  if (shots) await app.screenshot(path.join(shots, `${language}-${screen}.png`));
}

// From a fresh page in `language`: splash, intro (sped to its end), the language dialog (the
// language chosen again), then the start screen.
async function startUp(language) {
  await app.execute(`localStorage.setItem('pagemint.language', arguments[0]);
    localStorage.setItem('pagemint-startup-sound-enabled-v2', 'false');
    location.reload();`, [language]);
  await until("document.readyState === 'complete' && window.__PGMNT_APP_RENDERED__ === true");
  await until(`(() => {
    const video = document.querySelector('.launch-animation video');
    if (video && video.duration > 0 && !video.ended) video.currentTime = video.duration;
    return document.querySelector('.language-selection-dialog') !== null;
  })()`, 40000);
  // Its title is English and its buttons carry the native names in every language: once will do.
  if (language === LANGUAGES[0]) {
    await app.still();
    await check('language', '.language-selection-dialog', language);
  }
  await app.execute(`[...document.querySelectorAll('.language-selection-dialog__language-button')]
      .find((b) => b.getAttribute('aria-label') === arguments[0]).click();`, [NATIVE_NAMES[language]]);
  await until("document.querySelector('.start-screen') !== null");
  await until(`document.documentElement.lang === '${language}'`);
}

const LONG_ADDRESS = 'https://example.org/letters?id=20261217&section=writing-templates';

const NATIVE_NAMES = {
  en: 'English', sv: 'Svenska', es: 'Español', fr: 'Français', fi: 'Suomi', pl: 'Polski',
  de: 'Deutsch', ja: '日本語', ru: 'Русский', ar: 'العربية',
};

test('bold interface text is bold, and every font face the page asks for loads', async () => {
  await until("document.readyState === 'complete' && window.__PGMNT_APP_RENDERED__ === true");
  const { widths, failed, loaded, error } = await app.executeAsync(WEIGHTS);
  assert.equal(error, undefined);
  assert.deepEqual(failed, []);
  assert.deepEqual(loaded, [400, 500, 600, 700, 800]);
  // Medium and semi-bold are close in width; each heavier weight is wider than regular.
  for (let i = 1; i < widths.length; i++) {
    assert.ok(widths[i] >= widths[i - 1] && widths[i] > widths[0] + 2, `widths at 400..800: ${widths.join(', ')}`);
  }
});

test('every language lays out its screens without overflow or broken words', { timeout: 600000 }, async () => {
  await until("document.readyState === 'complete'");
  for (const language of LANGUAGES) {
    const began = Date.now();
    await startUp(language);
    const startedIn = Date.now() - began;
    await app.still(); // the start screen's entrance
    await check('start', '.start-screen', language);

    // The about dialog over the start screen.
    await app.execute("document.querySelector('.start-screen__button--tertiary, .start-screen [class*=about]').click()");
    await until("document.querySelector('.about-dialog') !== null");
    await app.still();
    await check('about', '.about-dialog', language);
    await app.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    await until("document.querySelector('.about-dialog') === null");

    // Into the main screen with one element of each kind, the text one selected.
    await app.execute("document.querySelector('.start-screen__close').click()");
    await until("document.querySelector('.app-header') !== null && document.querySelector('.start-screen') === null");
    await app.execute("for (const b of document.querySelectorAll('.element-palette .element-button')) { b.click(); if (b.classList.contains('active')) b.click(); }");
    await until("document.querySelectorAll('.element-item').length >= 3");
    await app.still();
    await check('main', '.app-header, .left-sidebar, .right-sidebar, .canvas-header, .zoom-controls', language);

    // The editor of each kind, chosen in the element list (QR code, text, image in that order).
    for (const [index, kind, editor] of [[0, 'qr', '.qr-editor'], [1, 'text', '.text-editor'], [2, 'image', '.image-size-field']]) {
      await app.execute('document.querySelectorAll(".element-item")[arguments[0]].click()', [index]);
      await until(`document.querySelector('.right-sidebar ${editor}') !== null`);
      if (kind === 'qr') {
        // A long address as the code's data, so the element list shows a cut label.
        await app.execute(`const input = document.querySelector('.right-sidebar .qr-editor-input');
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
          input.dispatchEvent(new Event('input', { bubbles: true }));`, [LONG_ADDRESS]);
        await until(`document.querySelector('.element-label').textContent.startsWith('https://')`);
      }
      await check(`editor-${kind}`, '.right-sidebar, .left-sidebar', language);
    }

    // The confirmation dialog of a deletion, cancelled.
    await app.execute("document.querySelector('.element-item .delete-button').click()");
    await until("document.querySelector('.confirmation-dialog') !== null");
    await app.still();
    await check('confirm', '.confirmation-dialog', language);
    await app.execute("document.querySelector('.confirmation-dialog-button--cancel').click()");
    await until("document.querySelector('.confirmation-dialog') === null");

    // The print preview's header and buttons (its drawing of the page is not looked at here).
    const preview = "[...document.querySelectorAll('.header-actions .button--warning')].at(-1)";
    await until(`${preview} && !${preview}.disabled`);
    await app.execute(`${preview}.click()`);
    await until("document.querySelector('.print-preview-dialog') !== null");
    await app.still();
    await check('preview', '.print-preview-header', language);
    await app.execute("document.querySelector('.print-preview-header .close-button').click()");
    await until("document.querySelector('.print-preview-dialog') === null");
    console.log(`# ${language}: start-up ${startedIn} ms, all screens ${Date.now() - began} ms`);
  }
  if (found.length > 0) console.log(JSON.stringify(found));
  assert.deepEqual(found, []);
});
