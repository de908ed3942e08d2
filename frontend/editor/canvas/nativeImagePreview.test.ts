import { describe, expect, it } from 'vitest'
import { isTiff, tiffNaturalSize } from './nativeImagePreview'

// A TIFF header and a first directory of width, length and (when given) orientation.
function tiff(width: number, height: number, orientation: number | null, little: boolean): number[] {
  const out: number[] = []
  const put = (v: number, n: number) => {
    for (let k = 0; k < n; k++) out.push((little ? v >>> (8 * k) : v >>> (8 * (n - 1 - k))) & 0xff)
  }
  out.push(...(little ? [0x49, 0x49] : [0x4d, 0x4d]))
  put(42, 2)
  put(8, 4)
  const entries: [number, number, number][] = [
    [256, 4, width],
    [257, 3, height],
  ]
  if (orientation !== null) entries.push([274, 3, orientation])
  put(entries.length, 2)
  for (const [tag, type, value] of entries) {
    put(tag, 2)
    put(type, 2)
    put(1, 4)
    if (type === 3) {
      put(value, 2)
      put(0, 2)
    } else put(value, 4)
  }
  put(0, 4)
  return out
}

describe('tiffNaturalSize', () => {
  it.each`
    orientation | little   | size
    ${null}     | ${true}  | ${{ width: 3000, height: 200 }}
    ${1}        | ${false} | ${{ width: 3000, height: 200 }}
    ${4}        | ${true}  | ${{ width: 3000, height: 200 }}
    ${6}        | ${true}  | ${{ width: 200, height: 3000 }}
    ${8}        | ${false} | ${{ width: 200, height: 3000 }}
    ${9}        | ${true}  | ${{ width: 3000, height: 200 }}
  `('reads the size of orientation $orientation (little-endian: $little)', ({ orientation, little, size }) => {
    expect(tiffNaturalSize(tiff(3000, 200, orientation, little))).toEqual(size)
  })

  it('knows only TIFF files, and none without a size', () => {
    expect(isTiff([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10])).toBe(false)
    expect(tiffNaturalSize([0xff, 0xd8, 0xff, 0xe0, 0, 0, 0, 0])).toBeNull()
    expect(tiffNaturalSize(tiff(0, 10, null, true))).toBeNull()
    expect(tiffNaturalSize(tiff(10, 10, null, true).slice(0, 12))).toBeNull()
  })
})
