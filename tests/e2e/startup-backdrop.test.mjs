// The window's first frames: the shell draws the splash's backdrop over the view while the web
// process starts, and takes it away once the page says its own first frame is drawn, so the
// page shows through the real window.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { eventually, launch } from './driver.mjs';
import { decodePng } from './images.mjs';

let app;
before(async () => {
  app = await launch({ env: { PAGEMINT_LOG: 'pagemint::shell=debug,info' } });
});
after(async () => {
  await app?.close();
});

const removed = () => app.log.join('').match(/Start-up backdrop removed why=(.*)/g) ?? [];

test('the backdrop goes once the page has drawn, and the page shows through the window', async () => {
  await eventually(() => removed().length > 0, 20000, 'the backdrop was removed');
  assert.deepEqual(removed(), ['Start-up backdrop removed why=page drawn']);

  // The language choice waits for the user; its texts are light on a dark layer, where the
  // shell's backdrop alone has no light pixel at all.
  await app.waitFor("document.querySelector('.language-selection-dialog button') !== null", 60000);
  await eventually(
    async () => {
      const { width, height, data } = decodePng(await app.screenshot());
      let light = 0;
      for (let i = 0; i < width * height * 3; i += 3) if (data[i] > 180 && data[i + 1] > 180 && data[i + 2] > 180) light++;
      return light > width * height * 0.002;
    },
    10000,
    'the window shows the language choice',
  );
});
