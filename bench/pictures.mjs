// Pictures the window benches put in their designs.

import { deflateSync, crc32 } from 'node:zlib';

/** A PNG of grey noise (stored, not compressed) of about `bytes` bytes; `nextByte` gives each pixel. */
export function noisePng(bytes, nextByte = () => (Math.random() * 256) | 0) {
  const side = Math.ceil(Math.sqrt(bytes));
  const raw = Buffer.alloc((side + 1) * side);
  for (let y = 0; y < side; y++) {
    raw[y * (side + 1)] = 0;
    for (let x = 1; x <= side; x++) raw[y * (side + 1) + x] = nextByte();
  }
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body) >>> 0);
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 0 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * Page source defining `drawPhoto(k)`: a 3000x2000 canvas of gradients and noise from a fixed
 * seed per `k`, for the page's own JPEG encoder to turn into a photo.
 */
export const DRAW_PHOTO = `
  const drawPhoto = (k) => {
    const c = document.createElement('canvas');
    c.width = 3000; c.height = 2000;
    const g = c.getContext('2d');
    const img = g.createImageData(3000, 2000);
    const d = img.data;
    let seed = 12345 + k;
    for (let y = 0, i = 0; y < 2000; y++) {
      for (let x = 0; x < 3000; x++, i += 4) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        const n = (seed >>> 24) % 48 - 24;
        d[i] = (x * 255 / 3000 + n + k * 30) & 255;
        d[i + 1] = (y * 255 / 2000 + n) & 255;
        d[i + 2] = ((x + y) * 40 / 1000 + 90 + n) & 255;
        d[i + 3] = 255;
      }
    }
    g.putImageData(img, 0, 0);
    return c;
  };
`;

// Stall monitor: a message-channel loop ticks as often as the main thread lets it.
export const MONITOR = `
  const m = window.__stalls = { last: performance.now(), gaps: [], running: true };
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    const gap = now - m.last;
    if (gap > 50) m.gaps.push(gap);
    m.last = now;
    if (m.running) setTimeout(() => ch.port2.postMessage(0), 4);
  };
  ch.port2.postMessage(0);
`;
