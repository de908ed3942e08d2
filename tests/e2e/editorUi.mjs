// Real input for the editor's end-to-end tests and benchmarks: elements found by CSS, clicks,
// key strokes and pointer moves sent through WebDriver actions (so the page sees trusted
// events), and the way from the start-up screens to an empty design.

import assert from 'node:assert/strict';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const KEY = {
  enter: '\uE007',
  backspace: '\uE003',
  delete: '\uE017',
  control: '\uE009',
  shift: '\uE008',
  left: '\uE012',
  up: '\uE013',
  right: '\uE014',
  down: '\uE015',
};

export class EditorUi {
  constructor(app) {
    this.app = app;
  }

  route(suffix) {
    return this.app.sessionRoute(suffix);
  }

  async find(css) {
    const found = await this.app.request('POST', this.route('/element'), { using: 'css selector', value: css });
    return found[ELEMENT];
  }

  async click(css) {
    const id = await this.find(css);
    // Inside a scrolled side bar the driver does not always bring the element into view itself.
    await this.app.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'center', inline: 'nearest' })", [css]);
    await this.app.request('POST', this.route(`/element/${id}/click`), {});
  }

  /** Polls a page expression until it is truthy; returns its value. */
  until(expression, timeoutMs = 20000) {
    return this.app.until(expression, timeoutMs);
  }

  /** One action sequence of key presses, sent at once with no pause between them. */
  async keys(...values) {
    const actions = [];
    for (const value of values) {
      if (Array.isArray(value)) {
        // A chord: modifiers held while the last key is pressed.
        for (const key of value) actions.push({ type: 'keyDown', value: key });
        for (const key of [...value].reverse()) actions.push({ type: 'keyUp', value: key });
      } else {
        for (const key of value) actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
      }
    }
    await this.app.request('POST', this.route('/actions'), { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.app.request('DELETE', this.route('/actions'));
  }

  /** Clicks a field and replaces its content by typing, all keys in one action sequence. */
  async typeInto(css, text, ...after) {
    await this.click(css);
    await this.keys([KEY.control, 'a'], text, ...after);
  }

  /** A mouse press at a page point, moves by (dx, dy) in steps, and a release. */
  async drag(x, y, dx, dy, steps = 8) {
    const actions = [
      { type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport', duration: 0 },
      { type: 'pointerDown', button: 0 },
    ];
    for (let i = 1; i <= steps; i++) {
      actions.push({
        type: 'pointerMove',
        x: Math.round(x + (dx * i) / steps),
        y: Math.round(y + (dy * i) / steps),
        origin: 'viewport',
        duration: 16,
      });
    }
    // A release cancels a move still waiting for its frame; give the last move time to land.
    if (steps > 0) actions.push({ type: 'pause', duration: 150 });
    actions.push({ type: 'pointerUp', button: 0 });
    await this.app.request('POST', this.route('/actions'), {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
    await this.app.request('DELETE', this.route('/actions'));
  }

  /** Clicks the header's "Open Template" button (the dialog answer names the file). */
  async openTemplate() {
    await this.app.execute(`const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open Template');
      button.setAttribute('data-e2e', 'open-template');`);
    await this.click('button[data-e2e="open-template"]');
  }

  /** A mouse click at a viewport point. */
  async clickAt(x, y) {
    await this.drag(x, y, 0, 0, 0);
  }

  /** A click a few pixels inside the left edge of an element: its middle may be a resize handle. */
  async clickElement(css) {
    const box = await this.app.execute(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + 4, y: r.top + r.height / 2 };`,
      [css],
    );
    await this.clickAt(box.x, box.y);
  }

  /** The centre of the first element matching css, in viewport pixels. */
  async centre(css) {
    return this.app.execute(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2, right: r.right, bottom: r.bottom };`,
      [css],
    );
  }

  /** From the start-up screens to the main screen with an empty design. */
  openEmptyDesign() {
    return this.app.openEditor();
  }

  /** The design store's counters and a count of DOM changes over `ms` of an idle page. */
  async quietFor(ms) {
    return this.app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const stats = () => ({ ...window.__PGMNT_DESIGN_STATS__ });
       const before = stats();
       let mutations = 0;
       const observer = new MutationObserver((list) => { mutations += list.length; });
       observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
       setTimeout(() => { observer.disconnect(); done({ before, after: stats(), mutations }); }, arguments[0]);`,
      [ms],
      ms + 10000,
    );
  }
}

/** Clicks the header button that reads `label`, as the page's own click (no pointer move). */
export async function clickHeaderButton(app, label) {
  const clicked = await app.execute(
    `const button = [...document.querySelectorAll('.app-header button')].find((b) => b.textContent.trim() === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [label],
  );
  assert.ok(clicked, `no header button "${label}"`);
}
