import { describe, expect, it } from 'vitest'
import type { StoredQRElement } from '../../foundation/model'
import { computeImageFingerprint, detectImageMimeType, fingerprintSampleIndices, getQrCacheKey, previewOptionsOf } from './previewCache'

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i)

/** FNV-1a written out plainly, to check the sampled hash against. */
function fnv1a(bytes: number[]): string {
  let h = 0x811c9dc5n
  for (const b of bytes) h = ((h ^ BigInt(b)) * 0x01000193n) & 0xffffffffn
  return h.toString(16).padStart(8, '0')
}

describe('fingerprints', () => {
  it.each`
    n     | indices
    ${10} | ${range(0, 9)}
    ${16} | ${range(0, 15)}
    ${20} | ${[...range(0, 15), ...range(6, 13), ...range(4, 19)]}
    ${49} | ${[...range(0, 15), ...range(20, 27), ...range(33, 48), ...range(19, 26), ...range(22, 29), ...range(25, 32), ...range(28, 35)]}
  `('a $n-byte list samples the documented bytes', ({ n, indices }) => {
    expect(fingerprintSampleIndices(n)).toEqual(indices)
  })

  it('never samples more than 72 bytes of a large list', () => {
    expect(fingerprintSampleIndices(5_000_000).length).toBe(72)
  })

  it('is the length and the FNV-1a hash of the sampled bytes', () => {
    const bytes = Array.from({ length: 20 }, (_, i) => (i * 37 + 11) & 0xff)
    const sampled = fingerprintSampleIndices(20).map((i) => bytes[i] as number)
    expect(computeImageFingerprint(bytes)).toBe(`20-${fnv1a(sampled)}`)
    expect(computeImageFingerprint([])).toBe('empty')
    expect(computeImageFingerprint(null)).toBe('empty')
    expect(computeImageFingerprint([0])).toBe(`1-${fnv1a([0])}`)
  })

  it('ignores a byte that is not sampled and notices one that is', () => {
    const base = Array.from({ length: 1000 }, (_, i) => i & 0xff)
    const unsampled = [...base]
    unsampled[100] = 7
    const sampled = [...base]
    sampled[3] = 250
    expect(computeImageFingerprint(unsampled)).toBe(computeImageFingerprint(base))
    expect(computeImageFingerprint(sampled)).not.toBe(computeImageFingerprint(base))
  })
})

describe('detectImageMimeType', () => {
  it.each`
    name                   | bytes                                                             | type
    ${'one byte'}          | ${[0xff]}                                                         | ${'application/octet-stream'}
    ${'FF D8 alone'}       | ${[0xff, 0xd8]}                                                   | ${'image/jpeg'}
    ${'PNG'}               | ${[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]}                | ${'image/png'}
    ${'cut PNG'}           | ${[0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a]}                      | ${'application/octet-stream'}
    ${'GIF8'}              | ${[0x47, 0x49, 0x46, 0x38]}                                       | ${'image/gif'}
    ${'3-byte GIF'}        | ${[0x47, 0x49, 0x46]}                                             | ${'application/octet-stream'}
    ${'WebP'}              | ${[0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x45, 0x42, 0x50]}    | ${'image/webp'}
    ${'RIFF, not WebP'}    | ${[0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4, 0x57, 0x41, 0x56, 0x45]}    | ${'application/octet-stream'}
  `('$name is $type', ({ bytes, type }) => {
    expect(detectImageMimeType(bytes)).toBe(type)
  })
})

const element = (options: Partial<StoredQRElement['options']> = {}, id = 'qr-1', x = 0): StoredQRElement => ({
  type: 'qr',
  id,
  options: {
    data: 'hello',
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: [255, 255, 255],
    error_correction: 'M',
    shape: 'square',
    ...options,
  },
  position: { x, y: 0 },
})

describe('getQrCacheKey', () => {
  const key = getQrCacheKey(element())
  it.each`
    name                          | other                                                 | same
    ${'moved'}                    | ${element({}, 'qr-1', 40)}                            | ${true}
    ${'another id'}               | ${element({}, 'qr-2')}                                | ${false}
    ${'another corner style'}     | ${element({ corner_style: 'rounded' })}              | ${false}
    ${'a gradient'}               | ${element({ foreground_gradient: { start_color: [1, 2, 3], end_color: [4, 5, 6], direction: 'vertical' } })} | ${false}
    ${'an empty logo'}            | ${element({ logo_data: [] })}                        | ${false}
    ${'null members left out'}    | ${element({ transparency: null, corner_style: null })} | ${true}
  `('$name: same key $same', ({ other, same }) => {
    expect(getQrCacheKey(other) === key).toBe(same)
  })

  it('builds the preview options from the stored ones', () => {
    const options = previewOptionsOf(
      element({
        foreground_gradient: { start_color: [1, 2, 3], end_color: [4, 5, 6], direction: 'diagonal' },
        logo_data: [1, 2],
        logo_size_ratio: 0.25,
        transparency: 40,
        corner_style: 'dot',
        logo_vectorized: true,
      }),
    )
    expect(options).toEqual({
      data: 'hello',
      size: 200,
      foregroundColor: [0, 0, 0],
      backgroundColor: [255, 255, 255],
      errorCorrection: 'M',
      shape: 'square',
      colorMode: 'gradient',
      gradient: { startColor: [1, 2, 3], endColor: [4, 5, 6], direction: 'diagonal' },
      logoData: [1, 2],
      logoSizeRatio: 0.25,
      transparency: 40,
      cornerStyle: 'dot',
    })
    expect(previewOptionsOf(element({ logo_data: [] })).logoData).toBeUndefined()
  })
})
