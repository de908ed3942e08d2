// What a printed file holds, judged by poppler's tools: page size, the pictures on the page, and
// where the first ruled lines lie, so that a printout can be held against the export it came from.

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';

/** Page size in points, from pdfinfo. */
export function pageSize(file) {
  const m = execFileSync('pdfinfo', [file], { encoding: 'utf8' }).match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  return [Number(m[1]), Number(m[2])];
}

export const isA4 = ([w, h]) => Math.abs(w - 595.28) < 0.5 && Math.abs(h - 841.89) < 0.5;

export const pageCount = (file) => Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1]);

/** Images drawn on the page, with their size on paper in square inches (A4 is 96.7). */
export function images(file) {
  const rows = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2);
  return rows.map((row) => {
    const c = row.trim().split(/\s+/);
    return { width: Number(c[3]), height: Number(c[4]), areaIn2: (Number(c[3]) / Number(c[12])) * (Number(c[4]) / Number(c[13])) };
  });
}

export const text = (file) => execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });

/** Top edges (mm from the paper's top) of the first two ruled lines, drawn at 600 dpi into `scratch`. */
export function firstRules(file, scratch) {
  const base = path.join(scratch, `${path.basename(file, path.extname(file))}-rules`);
  execFileSync('pdftoppm', ['-r', '600', '-gray', '-singlefile', file, base]);
  const pgm = readFileSync(`${base}.pgm`);
  const header = pgm.toString('latin1', 0, 40).match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  const [width, height] = [Number(header[1]), Number(header[2])];
  const data = pgm.subarray(header[0].length);
  const rows = [];
  for (let y = 0; y < height && rows.length < 2; y++) {
    let dark = 0;
    for (let x = 0; x < width; x++) if (data[y * width + x] < 200) dark++;
    if (dark > width * 0.5 && (rows.length === 0 || y - rows[rows.length - 1].end > 1)) rows.push({ start: y, end: y });
    else if (dark > width * 0.5) rows[rows.length - 1].end = y;
  }
  return rows.map((r) => (r.start * 25.4) / 600);
}

/** Fails unless the first two rules of `printed` lie within `tolerance` mm of those of `exported`. */
export function sameRules(printed, exported, scratch, tolerance = 0.2) {
  const [paper, source] = [firstRules(printed, scratch), firstRules(exported, scratch)];
  const fault =
    paper.length !== 2 || source.length !== 2
      ? `rules found: printed ${paper.length}, exported ${source.length}`
      : Math.abs(paper[0] - source[0]) > tolerance
        ? `first line at ${paper[0]} mm, exported at ${source[0]} mm`
        : Math.abs(paper[1] - paper[0] - (source[1] - source[0])) > tolerance
          ? `spacing ${paper[1] - paper[0]} mm, exported ${source[1] - source[0]} mm`
          : null;
  return { fault, paper, source };
}
