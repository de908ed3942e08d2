// What the paper can print: characters outside every face the PDF falls back to (most emoji)
// are left out of the PDF, so the canvas leaves them out too and the editor names them.
import { PRINTABLE_RANGES } from './printableRanges'

function isPrintable(cp: number): boolean {
  if (cp === 0x09 || cp === 0x0a || cp === 0x0d) return true
  let lo = 0
  let hi = PRINTABLE_RANGES.length / 2 - 1
  while (lo <= hi) {
    const mid = (lo + hi) >> 1
    if (cp < (PRINTABLE_RANGES[2 * mid] as number)) hi = mid - 1
    else if (cp > (PRINTABLE_RANGES[2 * mid + 1] as number)) lo = mid + 1
    else return true
  }
  return false
}

/** The text without the characters no face prints. */
export function printableText(text: string): string {
  let out = ''
  for (const ch of text) if (isPrintable(ch.codePointAt(0) as number)) out += ch
  return out
}

/** The characters of the text no face prints, each once, in the order typed. */
export function unprintableCharacters(text: string): string[] {
  const seen: string[] = []
  for (const ch of text) {
    if (!isPrintable(ch.codePointAt(0) as number) && !seen.includes(ch)) seen.push(ch)
  }
  return seen
}
