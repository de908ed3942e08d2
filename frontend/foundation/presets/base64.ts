// Standard Base64 (RFC 4648, with padding). Written out by hand so that multi-megabyte images
// never go through one giant String.fromCharCode call or a per-byte string concatenation.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
const ENCODE = Uint8Array.from(ALPHABET, (c) => c.charCodeAt(0))
const DECODE = new Int16Array(128).fill(-1)
for (let i = 0; i < ALPHABET.length; i++) DECODE[ALPHABET.charCodeAt(i)] = i
const PAD = 61 // '='
/** Characters handed to one String.fromCharCode call; well below every engine's argument limit. */
const CHUNK = 0x8000

function asciiToString(codes: Uint8Array): string {
  const parts: string[] = []
  for (let start = 0; start < codes.length; start += CHUNK) {
    parts.push(String.fromCharCode.apply(null, codes.subarray(start, start + CHUNK) as unknown as number[]))
  }
  return parts.join('')
}

/** Base64 text of byte values (each taken modulo 256). */
export function arrayToBase64(bytes: ArrayLike<number>): string {
  const n = bytes.length
  const out = new Uint8Array(Math.ceil(n / 3) * 4)
  let o = 0
  let i = 0
  for (; i + 2 < n; i += 3) {
    const v = (((bytes[i] as number) & 0xff) << 16) | (((bytes[i + 1] as number) & 0xff) << 8) | ((bytes[i + 2] as number) & 0xff)
    out[o++] = ENCODE[v >> 18] as number
    out[o++] = ENCODE[(v >> 12) & 63] as number
    out[o++] = ENCODE[(v >> 6) & 63] as number
    out[o++] = ENCODE[v & 63] as number
  }
  const rest = n - i
  if (rest > 0) {
    const v = (((bytes[i] as number) & 0xff) << 16) | (rest === 2 ? ((bytes[i + 1] as number) & 0xff) << 8 : 0)
    out[o++] = ENCODE[v >> 18] as number
    out[o++] = ENCODE[(v >> 12) & 63] as number
    out[o++] = rest === 2 ? (ENCODE[(v >> 6) & 63] as number) : PAD
    out[o++] = PAD
  }
  return asciiToString(out)
}

const isSpace = (c: number): boolean => c === 32 || c === 9 || c === 10 || c === 12 || c === 13

type NativeDecode = (text: string) => Uint8Array
/** The engine's own decoder where it has one: many times faster than the loop below. */
const nativeDecode = (Uint8Array as unknown as { fromBase64?: NativeDecode }).fromBase64

/** The bytes of a Base64 text; blanks and line breaks are skipped, the padding may be left out. */
export function base64ToArray(text: string): Uint8Array {
  if (typeof text !== 'string') throw new Error('Base64 data must be a string')
  if (typeof nativeDecode === 'function') {
    try {
      return nativeDecode.call(Uint8Array, text)
    } catch {
      // A text the engine refuses goes through the loop, which names what is wrong with it.
    }
  }
  return decodeLoop(text)
}

function decodeLoop(text: string): Uint8Array {
  const sextets = new Uint8Array(text.length)
  let count = 0
  let padding = 0
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i)
    if (isSpace(c)) continue
    if (c === PAD) {
      padding++
      continue
    }
    const value = c < 128 ? (DECODE[c] as number) : -1
    if (value < 0 || padding > 0) {
      throw new Error(`Invalid Base64 character ${JSON.stringify(text[i])} at position ${i}`)
    }
    sextets[count++] = value
  }
  if (count % 4 === 1 || padding > 2 || (padding > 0 && (count + padding) % 4 !== 0)) {
    throw new Error('Invalid Base64 length')
  }
  const length = Math.floor((count * 3) / 4)
  const bytes = new Uint8Array(length)
  let o = 0
  let i = 0
  for (; i + 3 < count; i += 4) {
    const v =
      ((sextets[i] as number) << 18) |
      ((sextets[i + 1] as number) << 12) |
      ((sextets[i + 2] as number) << 6) |
      (sextets[i + 3] as number)
    bytes[o++] = v >> 16
    bytes[o++] = (v >> 8) & 0xff
    bytes[o++] = v & 0xff
  }
  const rest = count - i
  if (rest >= 2) {
    const v = ((sextets[i] as number) << 18) | ((sextets[i + 1] as number) << 12) | (rest === 3 ? (sextets[i + 2] as number) << 6 : 0)
    bytes[o++] = v >> 16
    if (rest === 3) bytes[o++] = (v >> 8) & 0xff
  }
  return bytes
}
