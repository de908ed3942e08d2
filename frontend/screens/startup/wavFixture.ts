// WAV files made in memory for the sound tests.

export interface WavSpec {
  channels?: number
  sampleRate?: number
  bits?: number
  float?: boolean
  /** Frames of samples; sample i of channel c is `sampleValue(i, c)`. */
  frames: number
  /** Chunks in file order; "LIST" is a metadata list of odd size (so it is padded). */
  chunks?: ('fmt' | 'LIST' | 'data')[]
}

/** A value every width can hold exactly: small multiples of 1/128, signed. */
export function sampleValue(frame: number, channel: number): number {
  return (((frame * 7 + channel * 3) % 255) - 127) / 128
}

export function makeWav({ channels = 2, sampleRate = 48000, bits = 24, float = false, frames, chunks = ['fmt', 'data'] }: WavSpec): Uint8Array<ArrayBuffer> {
  const width = bits / 8
  const block = channels * width
  const parts: number[][] = []
  const le = (value: number, bytes: number) => Array.from({ length: bytes }, (_, b) => (value >>> (8 * b)) & 0xff)
  const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0))
  for (const chunk of chunks) {
    if (chunk === 'fmt') {
      parts.push([
        ...ascii('fmt '),
        ...le(16, 4),
        ...le(float ? 3 : 1, 2),
        ...le(channels, 2),
        ...le(sampleRate, 4),
        ...le(sampleRate * block, 4),
        ...le(block, 2),
        ...le(bits, 2),
      ])
    } else if (chunk === 'LIST') {
      const info = ascii('INFOISFT\u0005\u0000\u0000\u0000test\u0000')
      parts.push([...ascii('LIST'), ...le(info.length, 4), ...info, ...(info.length % 2 ? [0] : [])])
    } else {
      const data: number[] = []
      const scratch = new DataView(new ArrayBuffer(4))
      for (let i = 0; i < frames; i++) {
        for (let c = 0; c < channels; c++) {
          const v = sampleValue(i, c)
          if (float) {
            scratch.setFloat32(0, v, true)
            data.push(scratch.getUint8(0), scratch.getUint8(1), scratch.getUint8(2), scratch.getUint8(3))
          } else if (bits === 8) data.push(Math.round(v * 128) + 128)
          else data.push(...le(Math.round(v * 2 ** (bits - 1)) & (2 ** bits - 1), width))
        }
      }
      parts.push([...ascii('data'), ...le(data.length, 4), ...data])
    }
  }
  const body = parts.flat()
  return Uint8Array.from([...ascii('RIFF'), ...le(4 + body.length, 4), ...ascii('WAVE'), ...body])
}
