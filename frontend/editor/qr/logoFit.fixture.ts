/** A PNG's signature, a chunk per entry and IEND (CRCs are not read). */
export function pngWithChunks(chunks: Array<[string, string]>): number[] {
  const bytes = [137, 80, 78, 71, 13, 10, 26, 10]
  const add = (type: string, body: string) => {
    const n = body.length
    bytes.push((n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255)
    for (const c of type + body) bytes.push(c.charCodeAt(0))
    bytes.push(0, 0, 0, 0)
  }
  for (const [type, body] of chunks) add(type, body)
  add('IEND', '')
  return bytes
}
