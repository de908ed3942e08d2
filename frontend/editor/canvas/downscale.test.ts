import { describe, expect, it } from 'vitest'
import { copierCount, copySidePx, pictureSize } from './downscale'

const png = (width: number, height: number) => {
  const b = new Uint8Array(33)
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52])
  new DataView(b.buffer).setUint32(16, width)
  new DataView(b.buffer).setUint32(20, height)
  return b
}
// SOI, an APP0 segment of 16 bytes, a DHT marker (same range as the frame markers), then SOF2.
const jpeg = (width: number, height: number) =>
  Uint8Array.from([
    0xff, 0xd8,
    0xff, 0xe0, 0, 16, ...new Array(14).fill(0),
    0xff, 0xc4, 0, 4, 0, 0,
    0xff, 0xc2, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  ])

describe('picture copies', () => {
  it.each`
    name                        | bytes                          | size
    ${'a PNG'}                  | ${png(3000, 2000)}             | ${{ width: 3000, height: 2000 }}
    ${'a progressive JPEG'}     | ${jpeg(3000, 2000)}            | ${{ width: 3000, height: 2000 }}
    ${'a cut-off JPEG'}         | ${jpeg(3000, 2000).slice(0, 26)} | ${null}
    ${'a GIF'}                  | ${Uint8Array.from([0x47, 0x49, 0x46, 0x38, 0x39, 0x61])} | ${null}
  `('reads the pixel size of $name from its header', ({ bytes, size }) => {
    expect(pictureSize(bytes)).toEqual(size)
  })

  it('makes one copy size per 256 px step of the page on screen, never below 256', () => {
    expect([copySidePx(600, 1), copySidePx(700, 1), copySidePx(600, 2), copySidePx(10, 1), copySidePx(600, Number.NaN)]).toEqual([
      768, 768, 1280, 256, 768,
    ])
  })

  it('runs a copier per two cores, at least one and at most three', () => {
    expect([undefined, 0, 1, 2, 4, 6, 8, 64].map(copierCount)).toEqual([1, 1, 1, 1, 2, 3, 3, 3])
  })
})
