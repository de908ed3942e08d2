// A text's line on the canvas is cut at the page's right edge, and laying out thousands of long
// lines in full held the page for tens of seconds: only a start of each line that surely reaches
// the edge is laid out.

/** Narrower than the advance of most printing characters; a line of narrower ones grows. */
const NARROWEST_ADVANCE_EM = 0.3

/** Code units of a line that fill `roomPx` at `fontPx` when no character is narrower than that. */
export function unitsToFill(roomPx: number, fontPx: number): number {
  if (!(roomPx > 0) || !(fontPx > 0)) return 64
  return Math.ceil(roomPx / (fontPx * NARROWEST_ADVANCE_EM)) + 16
}

/** The first `units` code units of `text` (one more rather than half a surrogate pair). */
export function textStart(text: string, units: number): string {
  if (text.length <= units) return text
  const last = text.charCodeAt(units - 1)
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? units + 1 : units)
}

/** Each line of `text` (lines end at "\n") cut to its start of `units` code units. */
export function linesStart(text: string, units: number): string {
  if (text.length <= units) return text
  return text
    .split('\n')
    .map((line) => textStart(line, units))
    .join('\n')
}
