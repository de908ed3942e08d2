import { describe, expect, it } from 'vitest'
import { copierCount, pictureSeenSize, pictureSize, placedSidePx, previewAsCopy } from './downscale'
import { keepPicturePreview } from '../../foundation/presets/previews'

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

  // The Exif block of a JPEG (APP1) holding only the orientation tag, in either byte order.
  const exif = (orientation: number, big: boolean) => {
    const tiff = big
      ? [0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]
      : [0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0]
    return [0xff, 0xe1, 0, 8 + tiff.length, 0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff]
  }
  const turned = (orientation: number, big = false) => {
    const plain = jpeg(3000, 2000)
    return Uint8Array.from([0xff, 0xd8, ...exif(orientation, big), ...plain.slice(2)])
  }

  it.each`
    name                                   | bytes                  | seen
    ${'a JPEG without Exif'}               | ${jpeg(3000, 2000)}    | ${{ width: 3000, height: 2000 }}
    ${'a JPEG turned upside down'}         | ${turned(3)}           | ${{ width: 3000, height: 2000 }}
    ${'a JPEG turned a quarter'}           | ${turned(6)}           | ${{ width: 2000, height: 3000 }}
    ${'a JPEG turned a quarter, big-endian'} | ${turned(8, true)}   | ${{ width: 2000, height: 3000 }}
    ${'a PNG'}                             | ${png(30, 20)}         | ${{ width: 30, height: 20 }}
  `('reads the size $name stands at', ({ bytes, seen }) => {
    expect(pictureSeenSize(bytes)).toEqual(seen)
  })

  // The same cases as the shell's own rule, which sizes the previews it makes.
  const landscape = { width: 3000, height: 2000 }
  it.each`
    name                               | widthMm | heightMm | seen                            | pxPerMm | side
    ${'width gives the height'}        | ${40}   | ${null}  | ${landscape}                    | ${2}    | ${128}
    ${'height gives the width'}        | ${null} | ${50}    | ${landscape}                    | ${2}    | ${256}
    ${'a portrait by its width'}       | ${40}   | ${null}  | ${{ width: 2000, height: 3000 }} | ${2}    | ${128}
    ${'both, stretched the taller way'} | ${40}  | ${60}    | ${landscape}                    | ${2}    | ${256}
    ${'on a step'}                     | ${64}   | ${null}  | ${{ width: 2048, height: 1024 }} | ${2}    | ${128}
    ${'just past a step'}              | ${64.1} | ${null}  | ${{ width: 2048, height: 1024 }} | ${2}    | ${256}
    ${'screen pixel ratio'}            | ${40}   | ${null}  | ${landscape}                    | ${4.5}  | ${256}
    ${'capped'}                        | ${1e9}  | ${null}  | ${landscape}                    | ${2}    | ${128 * 512}
    ${'no size'}                       | ${null} | ${null}  | ${landscape}                    | ${2}    | ${0}
    ${'zero width'}                    | ${0}    | ${null}  | ${landscape}                    | ${2}    | ${0}
    ${'infinite width'}                | ${Infinity} | ${null} | ${landscape}                 | ${2}    | ${0}
    ${'no scale'}                      | ${40}   | ${null}  | ${landscape}                    | ${Number.NaN} | ${0}
    ${'no known size'}                 | ${40}   | ${null}  | ${null}                         | ${2}    | ${0}
  `('sizes a copy by its place: $name', ({ widthMm, heightMm, seen, pxPerMm, side }) => {
    expect(placedSidePx(widthMm, heightMm, seen, pxPerMm)).toBe(side)
  })

  it('takes the shell\'s preview as the copy only when it is about its size', () => {
    const photo = jpeg(3000, 2000)
    expect(previewAsCopy(photo, 128)).toBeNull()
    const preview = jpeg(128, 85)
    keepPicturePreview(photo, preview)
    expect([96, 128, 160, 256].map((side) => previewAsCopy(photo, side))).toEqual([null, preview, null, null])
    // A photo no larger than the copy is drawn itself.
    const small = jpeg(120, 80)
    keepPicturePreview(small, jpeg(100, 66))
    expect(previewAsCopy(small, 128)).toBeNull()
  })

  it('runs a copier per two cores, at least one and at most three', () => {
    expect([undefined, 0, 1, 2, 4, 6, 8, 64].map(copierCount)).toEqual([1, 1, 1, 1, 2, 3, 3, 3])
  })
})
