import { describe, expect, it } from 'vitest'
import { decodeFrames, readWavHeader } from './wavHeader'
import { makeWav, sampleValue } from './wavFixture'

describe('readWavHeader', () => {
  it.each`
    name                           | spec                                                               | format
    ${'PCM 16-bit stereo'}         | ${{ channels: 2, bits: 16, sampleRate: 44100, frames: 3 }}         | ${{ channels: 2, bitsPerSample: 16, sampleRate: 44100, blockAlign: 4, float: false, dataOffset: 44, dataLength: 12 }}
    ${'PCM 16-bit mono'}           | ${{ channels: 1, bits: 16, frames: 5 }}                            | ${{ channels: 1, bitsPerSample: 16, sampleRate: 48000, blockAlign: 2, float: false, dataOffset: 44, dataLength: 10 }}
    ${'PCM 24-bit stereo'}         | ${{ channels: 2, bits: 24, frames: 2 }}                            | ${{ channels: 2, bitsPerSample: 24, sampleRate: 48000, blockAlign: 6, float: false, dataOffset: 44, dataLength: 12 }}
    ${'a padded LIST before data'} | ${{ bits: 16, frames: 1, chunks: ['fmt', 'LIST', 'data'] }}        | ${{ channels: 2, bitsPerSample: 16, blockAlign: 4, dataOffset: 44 + 26, dataLength: 4 }}
    ${'LIST before the format'}    | ${{ bits: 24, frames: 1, chunks: ['LIST', 'fmt', 'data'] }}        | ${{ channels: 2, bitsPerSample: 24, blockAlign: 6, dataOffset: 44 + 26, dataLength: 6 }}
    ${'32-bit float'}              | ${{ channels: 1, bits: 32, float: true, frames: 1 }}               | ${{ channels: 1, bitsPerSample: 32, float: true, dataOffset: 44 }}
  `('reads $name', ({ spec, format }) => {
    expect(readWavHeader(makeWav(spec))).toEqual({ status: 'ready', format: expect.objectContaining(format) })
  })

  it('waits for more bytes while the header is cut short, and refuses it when the file ends there', () => {
    const file = makeWav({ bits: 16, frames: 4, chunks: ['fmt', 'LIST', 'data'] })
    for (const length of [0, 3, 12, 20, 40, 60, 69]) {
      expect([length, readWavHeader(file.subarray(0, length))]).toEqual([length, { status: 'incomplete' }])
      expect(readWavHeader(file.subarray(0, length), true)).toEqual({ status: 'refused', reason: 'truncated header' })
    }
    expect(readWavHeader(file.subarray(0, 78)).status).toBe('ready')
  })

  it.each`
    name                      | bytes                                                                       | reason
    ${'not RIFF'}             | ${patch(makeWav({ frames: 1 }), 0, 'RIFX')}                                 | ${'not a RIFF WAVE file'}
    ${'not WAVE'}             | ${patch(makeWav({ frames: 1 }), 8, 'AVI ')}                                 | ${'not a RIFF WAVE file'}
    ${'a wrong start early'}  | ${new TextEncoder().encode('RIFX')}                                         | ${'not a RIFF WAVE file'}
    ${'data before fmt'}      | ${makeWav({ frames: 1, chunks: ['data', 'fmt'] })}                          | ${'samples before their format'}
    ${'a compressed format'}  | ${patchWord(makeWav({ frames: 1 }), 20, 2)}                                 | ${'unsupported encoding 2'}
    ${'12-bit samples'}       | ${patchWord(makeWav({ bits: 16, frames: 1 }), 34, 12)}                      | ${'unsupported sample width 12'}
    ${'a wrong block size'}   | ${patchWord(makeWav({ bits: 16, frames: 1 }), 32, 6)}                       | ${'inconsistent format'}
  `('refuses $name', ({ bytes, reason }) => {
    expect(readWavHeader(bytes)).toEqual({ status: 'refused', reason })
  })
})

describe('decodeFrames', () => {
  it.each`
    channels | bits  | float
    ${2}     | ${16} | ${false}
    ${1}     | ${16} | ${false}
    ${2}     | ${24} | ${false}
    ${2}     | ${8}  | ${false}
    ${1}     | ${32} | ${false}
    ${2}     | ${32} | ${true}
  `('gives each of $channels channels of $bits-bit samples (float $float) back at full scale', ({ channels, bits, float }) => {
    const frames = 300
    const file = makeWav({ channels, bits, float, frames })
    const header = readWavHeader(file)
    if (header.status !== 'ready') throw new Error('fixture unreadable')
    const decoded = decodeFrames(file, header.format.dataOffset, frames, header.format)
    expect(decoded).toHaveLength(channels)
    for (let c = 0; c < channels; c++) {
      expect(Array.from(decoded[c]!)).toEqual(Array.from({ length: frames }, (_, i) => sampleValue(i, c)))
    }
  })

  it('reads the most negative 24-bit sample as -1, and the largest just under 1', () => {
    const file = makeWav({ channels: 1, bits: 24, frames: 2 })
    const data = file.subarray(44)
    data.set([0x00, 0x00, 0x80, 0xff, 0xff, 0x7f])
    const header = readWavHeader(file)
    if (header.status !== 'ready') throw new Error('fixture unreadable')
    expect(Array.from(decodeFrames(file, 44, 2, header.format)[0]!)).toEqual([-1, 8388607 / 8388608])
  })
})

function patch(bytes: Uint8Array, at: number, text: string): Uint8Array {
  bytes.set(new TextEncoder().encode(text), at)
  return bytes
}

function patchWord(bytes: Uint8Array, at: number, value: number): Uint8Array {
  new DataView(bytes.buffer).setUint16(at, value, true)
  return bytes
}
