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
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  if (bytes.length < 12) {
    const riff = 'RIFFxxxxWAVE'
    for (let i = 0; i < bytes.length; i++) {
      if ((i < 4 || i >= 8) && bytes[i] !== riff.charCodeAt(i)) return { status: 'refused', reason: 'not a RIFF WAVE file' }
    }
    return { status: 'incomplete' }
  }
  if (tag(bytes, 0) !== 'RIFF' || tag(bytes, 8) !== 'WAVE') return { status: 'refused', reason: 'not a RIFF WAVE file' }

  let format: Omit<WavFormat, 'dataOffset' | 'dataLength'> | null = null
  let at = 12
  while (at + 8 <= bytes.length) {
    const id = tag(bytes, at)
    const size = view.getUint32(at + 4, true)
    const body = at + 8
    if (id === 'data') {
      if (!format) return { status: 'refused', reason: 'samples before their format' }
      return { status: 'ready', format: { ...format, dataOffset: body, dataLength: size } }
    }
    if (id === 'fmt ') {
      if (size < 16) return { status: 'refused', reason: 'format chunk too short' }
      if (body + 16 > bytes.length) return { status: 'incomplete' }
      let code = view.getUint16(body, true)
      const channels = view.getUint16(body + 2, true)
      const sampleRate = view.getUint32(body + 4, true)
      const blockAlign = view.getUint16(body + 12, true)
      const bitsPerSample = view.getUint16(body + 14, true)
      if (code === FORMAT_EXTENSIBLE) {
        // The sub-format's first two bytes are the plain format code.
        if (size < 40) return { status: 'refused', reason: 'format chunk too short' }
        if (body + 26 > bytes.length) return { status: 'incomplete' }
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

/**
 * The first `frames` frames of `bytes` (which start on a frame) as one array per channel, each
 * sample between -1 and 1.
 */
export function decodeFrames(bytes: Uint8Array, frames: number, format: WavFormat): Float32Array[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  const { channels, blockAlign, bitsPerSample, float } = format
  const width = bitsPerSample / 8
  const out = Array.from({ length: channels }, () => new Float32Array(frames))
  for (let c = 0; c < channels; c++) {
    const samples = out[c]!
    let at = c * width
    for (let i = 0; i < frames; i++, at += blockAlign) {
      let value: number
      if (float) value = view.getFloat32(at, true)
      else if (width === 2) value = view.getInt16(at, true) / 32768
      else if (width === 3) {
        const raw = bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16)
        value = ((raw << 8) >> 8) / 8388608
      } else if (width === 1) value = (bytes[at]! - 128) / 128
      else value = view.getInt32(at, true) / 2147483648
      samples[i] = value
    }
  }
  return out
}
