import { describe, expect, it } from 'vitest'
import { initialQROptions, type QROptions } from '../model'
import { buildQRCodeArguments } from './qr'

describe('buildQRCodeArguments', () => {
  const base: QROptions = { ...initialQROptions, data: 'x', errorCorrection: 'M' }

  it.each([
    ['below the floor', 0.05, 'M', 0.1],
    ['above the M ceiling', 0.35, 'M', 0.3],
    ['within the H ceiling', 0.35, 'H', 0.35],
  ])('clamps a logo ratio %s', (_name, ratio, level, expected) => {
    expect(buildQRCodeArguments({ ...base, errorCorrection: level, logoSizeRatio: ratio }).logo_size_ratio).toBe(expected)
  })

  it('leaves out a ratio that is not set', () => {
    const args = buildQRCodeArguments({ ...base, logoSizeRatio: undefined })
    expect('logo_size_ratio' in args).toBe(false)
  })
})
