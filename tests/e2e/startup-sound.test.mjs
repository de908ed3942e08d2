// The start-up sound in the real window: it streams through Web Audio (the webview's media player
// cannot read the app's own scheme), is heard while the splash still shows, and the mute button
// pauses it and lets it go on. Without a sound server the output is a null sink, which still runs
// the audio clock that "heard" is read from.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { eventually, launch } from './driver.mjs';

let app;
before(async () => {
  app = await launch({ env: { PAGEMINT_LOG: 'pagemint::shell=debug,info' } });
});
after(async () => {
  await app?.close();
});

const SOUND = `(() => {
  const audio = document.querySelector('audio[data-pgmnt-startup-audio="1"]');
  return {
    state: audio ? audio.getAttribute('data-pgmnt-sound-state') : null,
    muted: audio ? audio.muted : null,
    splash: document.querySelector('.splash-screen.visible') !== null,
    marks: performance.getEntriesByName('pagemint:startup-sound-start').length,
  };
})()`;

const soundWhen = (states, what) =>
  eventually(async () => {
    const sound = await app.execute(`return ${SOUND}`);
    return states.includes(sound.state) ? sound : null;
  }, 20000, what, 20);

test('the start-up sound is heard while the splash shows, and the mute button pauses and resumes it', async () => {
  // A fresh page, watched from its first moments, with the sound on.
  await app.execute(`localStorage.setItem('pagemint-startup-sound-enabled-v2', 'true'); location.reload();`);
  await app.until("document.querySelector('.splash-screen.visible') !== null");
  const heard = await soundWhen(['playing', 'failed'], 'the start-up sound starting or failing');
  assert.deepEqual(heard, { state: 'playing', muted: false, splash: true, marks: 1 });

  await app.execute("document.querySelector('.startup-mute-button').click()");
  const paused = await soundWhen(['paused'], 'the sound pausing on mute');
  assert.deepEqual([paused.muted, paused.marks], [true, 1]);
  assert.equal(await app.execute("return localStorage.getItem('pagemint-startup-sound-enabled-v2')"), 'false');

  await app.execute("document.querySelector('.startup-mute-button').click()");
  const resumed = await soundWhen(['playing'], 'the sound going on after unmute');
  assert.equal(resumed.muted, false);
  assert.equal(resumed.marks, 1); // it went on; it did not start again
});

test('the sound is taken a part at a time as it plays, not all of its 17 MB at start', async () => {
  const parts = () =>
    [...app.log.join('').matchAll(/Asset served path=\/sounds\/startup-splash\.wav bytes=(\d+) streamed=yes from=(\d+)/g)].map(
      (m) => [Number(m[2]), Number(m[1])],
    );
  const mark = parts().length;
  await app.execute(`localStorage.setItem('pagemint-startup-sound-enabled-v2', 'true'); location.reload();`);
  await soundWhen(['playing'], 'the start-up sound playing');
  // About 7 s of sound to a part: the next one is asked for while the sound plays.
  await eventually(() => parts().length >= mark + 2, 30000, 'a second part of the sound');
  const [first, second] = parts().slice(mark);
  assert.deepEqual(first, [0, 2 * 1024 * 1024]);
  assert.deepEqual(second, [2 * 1024 * 1024, 2 * 1024 * 1024]);
  assert.equal((await app.execute(`return ${SOUND}`)).state, 'playing');
});
