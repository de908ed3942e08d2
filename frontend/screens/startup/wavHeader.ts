// Reads the RIFF header of a WAV file as its bytes arrive, and turns its PCM frames into the
// floating-point channels Web Audio plays.

export interface WavFormat {
  channels: number
  sampleRate: number
  bitsPerSample: number
  /** Bytes of one frame: one sample of every channel. */
  blockAlign: number
  /** Integer samples (8-bit unsigned, wider signed) or 32-bit floats. */
  float: boolean
  /** Where the samples start, counted from the file's first byte. */
  dataOffset: number
  /** Bytes of samples the header announces; a stream may end sooner. */
  dataLength: number
}

export type WavHeader =
  | { status: 'ready'; format: WavFormat }
  /** Every byte so far is a valid start; the header goes on past them. */
  | { status: 'incomplete' }
  | { status: 'refused'; reason: string }

const FORMAT_PCM = 1
const FORMAT_FLOAT = 3
const FORMAT_EXTENSIBLE = 0xfffe

function tag(bytes: Uint8Array, at: number): string {
  return String.fromCharCode(bytes[at]!, bytes[at + 1]!, bytes[at + 2]!, bytes[at + 3]!)
}

/**
 * The format and the place of the samples, from the first bytes of a WAV file. Chunks before
 * "data" may come in any order (metadata lists, fact chunks), each padded to an even size.
 * With `ended`, `bytes` is the whole file, so a header that goes on past them is refused.
 */
export function readWavHeader(bytes: Uint8Array, ended = false): WavHeader {
  const header = readHeader(bytes)
  if (ended && header.status === 'incomplete') return { status: 'refused', reason: 'truncated header' }
  return header
}

function readHeader(bytes: Uint8Array): WavHeader {
  const length = bytes.length
  const view = new DataView(bytes.buffer, bytes.byteOffset, length)
  if (length < 12) {
    const riff = 'RIFFxxxxWAVE'
    for (let i = 0; i < length; i++) {
      if ((i < 4 || i >= 8) && bytes[i] !== riff.charCodeAt(i)) return { status: 'refused', reason: 'not a RIFF WAVE file' }
    }
    return { status: 'incomplete' }
  }
  if (tag(bytes, 0) !== 'RIFF' || tag(bytes, 8) !== 'WAVE') return { status: 'refused', reason: 'not a RIFF WAVE file' }

  let format: Omit<WavFormat, 'dataOffset' | 'dataLength'> | null = null
  let at = 12
  while (at + 8 <= length) {
    const id = tag(bytes, at)
    const size = view.getUint32(at + 4, true)
    const body = at + 8
    if (id === 'data') {
      if (!format) return { status: 'refused', reason: 'samples before their format' }
      return { status: 'ready', format: { ...format, dataOffset: body, dataLength: size } }
    }
    if (id === 'fmt ') {
      if (size < 16) return { status: 'refused', reason: 'format chunk too short' }
      if (body + 16 > length) return { status: 'incomplete' }
      let code = view.getUint16(body, true)
      const channels = view.getUint16(body + 2, true)
      const sampleRate = view.getUint32(body + 4, true)
      const blockAlign = view.getUint16(body + 12, true)
      const bitsPerSample = view.getUint16(body + 14, true)
      if (code === FORMAT_EXTENSIBLE) {
        // The sub-format's first two bytes are the plain format code.
        if (size < 40) return { status: 'refused', reason: 'format chunk too short' }
        if (body + 26 > length) return { status: 'incomplete' }
        code = view.getUint16(body + 24, true)
      }
      const float = code === FORMAT_FLOAT
      if (code !== FORMAT_PCM && !float) return { status: 'refused', reason: `unsupported encoding ${code}` }
      const widths = float ? [32] : [8, 16, 24, 32]
      if (!widths.includes(bitsPerSample)) return { status: 'refused', reason: `unsupported sample width ${bitsPerSample}` }
      if (channels < 1 || sampleRate < 1 || blockAlign !== channels * (bitsPerSample / 8)) {
        return { status: 'refused', reason: 'inconsistent format' }
      }
      format = { channels, sampleRate, bitsPerSample, blockAlign, float }
    }
    at = body + size + (size % 2)
  }
  return { status: 'incomplete' }
}

// Four bytes seen as one float, for 32-bit float samples (the platform's order is little-endian).
const floatBytes = new Uint8Array(4)
const floatValue = new Float32Array(floatBytes.buffer)

/**
 * The `frames` frames of `bytes` from `offset` (the start of a frame) as one array per channel,
 * each sample between -1 and 1. Plain indexing only: the loop runs over every sample of the file.
 */
export function decodeFrames(bytes: Uint8Array, offset: number, frames: number, format: WavFormat): Float32Array[] {
  const { channels, blockAlign, bitsPerSample, float } = format
  const width = bitsPerSample / 8
  const out: Float32Array[] = []
  for (let c = 0; c < channels; c++) {
    const samples = new Float32Array(frames)
    out[c] = samples
    let at = offset + c * width
    for (let i = 0; i < frames; i++, at += blockAlign) {
      let value: number
      if (width === 3) value = (((bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16)) << 8) >> 8) / 8388608
      else if (width === 2) value = (((bytes[at]! | (bytes[at + 1]! << 8)) << 16) >> 16) / 32768
      else if (width === 1) value = (bytes[at]! - 128) / 128
      else if (float) {
        floatBytes[0] = bytes[at]!
        floatBytes[1] = bytes[at + 1]!
        floatBytes[2] = bytes[at + 2]!
        floatBytes[3] = bytes[at + 3]!
        value = floatValue[0]!
      } else value = (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) / 2147483648
      samples[i] = value
    }
  }
  return out
}
