// Top-level windows on the X screen (tooltips are windows of their own, out of the page's
// reach), for tests that check what covers what.

import { execFileSync } from 'node:child_process';

/** Every viewable top-level window: { id, x, y, width, height } in screen pixels. */
export function screenWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  const boxes = [];
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)) {
    let info;
    try {
      info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch {
      continue; // gone meanwhile
    }
    if (!/Map State: IsViewable/.test(info)) continue;
    const n = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    boxes.push({ id, x: n('Absolute upper-left X'), y: n('Absolute upper-left Y'), width: n('Width'), height: n('Height') });
  }
  return boxes;
}

/** Whether two boxes share any pixel. */
export const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
