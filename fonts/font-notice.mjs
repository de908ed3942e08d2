// Prints a font's own copyright and licence lines (name table ids 0, 13 and 14), for packages
// that ship the font without a licence file of their own.
//   node font-notice.mjs <font.ttf>
import { readFileSync } from 'node:fs'

const data = readFileSync(process.argv[2])
const tables = data.readUInt16BE(4)
let name = -1
for (let i = 0; i < tables; i++) {
  const rec = 12 + i * 16
  if (data.toString('latin1', rec, rec + 4) === 'name') name = data.readUInt32BE(rec + 8)
}
if (name < 0) process.exit(1)
const count = data.readUInt16BE(name + 2)
const strings = name + data.readUInt16BE(name + 4)
const found = new Map()
for (let i = 0; i < count; i++) {
  const rec = name + 6 + i * 12
  const platform = data.readUInt16BE(rec)
  const id = data.readUInt16BE(rec + 6)
  const length = data.readUInt16BE(rec + 8)
  const start = strings + data.readUInt16BE(rec + 10)
  if (![0, 13, 14].includes(id) || found.has(id)) continue
  if (platform === 3 || platform === 0) {
    const bytes = Buffer.from(data.subarray(start, start + length))
    found.set(id, bytes.swap16().toString('utf16le'))
  } else if (platform === 1) {
    found.set(id, data.toString('latin1', start, start + length))
  }
}
for (const id of [0, 13, 14]) if (found.has(id)) console.log(found.get(id))
