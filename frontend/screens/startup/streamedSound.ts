// The start-up sound played through Web Audio while its WAV is still arriving: the webview's
// media player cannot read the app's own scheme, and waiting for the whole 17 MB file before the
// first note made the sound start seconds after the splash. The samples are cut into segments as
// they come and scheduled back to back on one clock, so the joins are sample-exact; once the
// whole file is in, the segments are scheduled again, pass after pass, for the loop.

import { decodeFrames, readWavHeader, type WavFormat } from './wavHeader'

export type SoundState = 'idle' | 'loading' | 'playing' | 'paused' | 'failed'

/** The performance mark set when the first sample reaches the output. */
export const SOUND_START_MARK = 'pagemint:startup-sound-start'

/** The first segment starts as soon as this much sound is in, and is kept short so that it is
 * ready at once even when the first read brings megabytes. */
const FIRST_SEGMENT_SECONDS = 0.02
const FIRST_SEGMENT_MAX_SECONDS = 0.25
/** Later segments are gathered to this length (fewer nodes), unless the output runs short. */
const SEGMENT_SECONDS = 1
/** Scheduled sound left below which whatever has arrived is scheduled at once. */
const LOW_LEAD_SECONDS = 1.5
/** How often the clock is read while waiting for the first sample to be played: often at first,
 * then seldom, for a context that does not start. */
const START_POLL_MS = 4
const START_POLL_SLOW_MS = 100
const START_POLLS_FAST = 500

export interface StreamedSoundOptions {
  volume: number
  /** The rate the file is recorded at: the output is opened at it before the header is in. */
  sampleRate: number
  fetch?: (path: string) => Promise<Response>
  /** A context for the file's sample rate; the webview's own by default. */
  createContext?: (sampleRate: number) => AudioContext
  onStateChange?: (state: SoundState) => void
}

interface Segment {
  frames: number
  /** The decoded samples until the segment's buffer is made; then only the buffer is kept. */
  channels: Float32Array[] | null
  buffer: AudioBuffer | null
}

interface Waiter {
  resolve: () => void
  reject: (reason: unknown) => void
}

type ContextConstructor = new (options?: AudioContextOptions) => AudioContext

function webviewContextConstructor(): ContextConstructor | null {
  const scope = globalThis as unknown as { AudioContext?: ContextConstructor; webkitAudioContext?: ContextConstructor }
  return scope.AudioContext ?? scope.webkitAudioContext ?? null
}

/** Whether this page can stream the sound: Web Audio and readable response bodies. */
export function canStreamSound(): boolean {
  return webviewContextConstructor() !== null && typeof ReadableStream !== 'undefined' && typeof fetch === 'function'
}

function defaultContext(sampleRate: number): AudioContext {
  const Context = webviewContextConstructor()
  if (!Context) throw new Error('Web Audio is not available')
  try {
    // At the file's own rate no segment is resampled on its own, which could click at the joins.
    return new Context({ sampleRate })
  } catch {
    return new Context()
  }
}

/** Lets the page paint and handle input between two segments of a long read. */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0))
}

function concat(parts: Uint8Array[], total: number): Uint8Array {
  if (parts.length === 1) return parts[0]!
  const out = new Uint8Array(total)
  let at = 0
  for (const part of parts) {
    out.set(part, at)
    at += part.length
  }
  return out
}

export class StreamedSound {
  state: SoundState = 'idle'

  private readonly fetchBytes: (path: string) => Promise<Response>
  private readonly createContext: (sampleRate: number) => AudioContext
  private context: AudioContext | null = null
  private gain: GainNode | null = null
  private format: WavFormat | null = null
  private readonly segments: Segment[] = []
  private complete = false
  private loading = false
  private failure: unknown = null

  private wanted = false
  private suspended = false
  private muted = false
  private heard = false
  private startTime = -1
  private nextTime = 0
  /** Segments of the current pass already scheduled. */
  private scheduled = 0
  /** When the pass being scheduled began; the next pass waits until it is playing. */
  private passStart = 0
  private passTimer: ReturnType<typeof setTimeout> | undefined
  private startTimer: ReturnType<typeof setTimeout> | undefined
  private waiters: Waiter[] = []

  constructor(
    private readonly path: string,
    private readonly options: StreamedSoundOptions,
  ) {
    this.fetchBytes = options.fetch ?? ((p) => fetch(p))
    this.createContext = options.createContext ?? defaultContext
  }

  /** Whether the sound has been heard to start (its position is past 0). */
  get started(): boolean {
    return this.heard
  }

  get paused(): boolean {
    return this.suspended || !this.wanted
  }

  /**
   * Starts fetching and cutting the file, and opens the audio output while the file is on its
   * way (opening it takes a while on its own); the output is held until the first segment is in.
   */
  load(): void {
    if (this.loading) return
    this.loading = true
    this.setState('loading')
    try {
      this.openContext()
    } catch (error) {
      this.fail(error)
      return
    }
    this.read().catch((error: unknown) => this.fail(error))
  }

  /** Plays from the start, or on from where it was paused; settles when the sound is heard. */
  play(muted: boolean): Promise<void> {
    this.setMuted(muted)
    if (this.failure !== null) return Promise.reject(this.failure)
    this.wanted = true
    this.suspended = false
    this.load()
    if (this.failure !== null) return Promise.reject(this.failure)
    const heard = new Promise<void>((resolve, reject) => {
      this.waiters.push({ resolve, reject })
    })
    if (this.startTime >= 0) this.resumeContext()
    this.pump()
    if (this.context && this.heard) this.settle()
    return heard
  }

  /** Stops the clock: every scheduled segment waits where it is. */
  pause(): void {
    this.suspended = true
    if (this.state === 'playing') this.setState('paused')
    const context = this.context
    if (context) context.suspend().catch(() => {})
  }

  /** Goes on after a pause, if the sound had been heard. */
  resume(): void {
    if (!this.heard || this.failure !== null) return
    this.suspended = false
    this.wanted = true
    this.resumeContext()
    this.pump()
    this.setState('playing')
  }

  setMuted(muted: boolean): void {
    this.muted = muted
    if (this.gain) this.gain.gain.value = muted ? 0 : this.options.volume
  }

  private setState(state: SoundState): void {
    if (this.state === state) return
    this.state = state
    this.options.onStateChange?.(state)
  }

  private fail(error: unknown): void {
    this.failure = error ?? new Error('The start-up sound failed')
    clearTimeout(this.passTimer)
    clearTimeout(this.startTimer)
    this.setState('failed')
    const waiters = this.waiters
    this.waiters = []
    for (const waiter of waiters) waiter.reject(this.failure)
  }

  private settle(): void {
    const waiters = this.waiters
    this.waiters = []
    for (const waiter of waiters) waiter.resolve()
  }

  private async read(): Promise<void> {
    const response = await this.fetchBytes(this.path)
    if (!response.ok) throw new Error(`Failed to load ${this.path}: status ${response.status}`)
    const reader = response.body?.getReader()
    if (!reader) throw new Error(`Failed to load ${this.path}: no body to read`)

    let head: Uint8Array[] = []
    let headBytes = 0
    let remaining = 0
    let pending: Uint8Array = new Uint8Array(0)

    // Cuts the whole frames of `pending` into segments, one at a time with the page let go
    // between them; the first segment is scheduled before the rest is decoded.
    const cut = async (all: boolean) => {
      const format = this.format!
      const rate = format.sampleRate
      let at = 0
      for (;;) {
        const first = this.segments.length === 0
        const available = Math.floor((pending.length - at) / format.blockAlign)
        const least = all || this.lowLead() ? 1 : Math.ceil((first ? FIRST_SEGMENT_SECONDS : SEGMENT_SECONDS) * rate)
        if (available === 0 || available < least) break
        const frames = Math.min(available, Math.ceil((first ? FIRST_SEGMENT_MAX_SECONDS : SEGMENT_SECONDS) * rate))
        this.segments.push({ frames, channels: decodeFrames(pending.subarray(at), frames, format), buffer: null })
        at += frames * format.blockAlign
        this.pump()
        await yieldToPage()
        if (this.failure !== null) return
      }
      pending = pending.slice(at)
    }

    for (;;) {
      const { done, value } = await reader.read()
      if (this.failure !== null) {
        reader.cancel().catch(() => {})
        return
      }
      if (done) break
      let chunk: Uint8Array = value
      if (!this.format) {
        head.push(chunk)
        headBytes += chunk.length
        const joined = concat(head, headBytes)
        head = [joined]
        const header = readWavHeader(joined)
        if (header.status === 'refused') throw new Error(`The start-up sound cannot be read: ${header.reason}`)
        if (header.status === 'incomplete') continue
        this.format = header.format
        remaining = header.format.dataLength > 0 ? header.format.dataLength : Infinity
        chunk = joined.subarray(header.format.dataOffset)
        head = []
      }
      if (remaining <= 0) continue
      if (chunk.length > remaining) chunk = chunk.subarray(0, remaining)
      remaining -= chunk.length
      pending = pending.length === 0 ? chunk : concat([pending, chunk], pending.length + chunk.length)
      await cut(false)
      if (this.failure !== null) return
    }
    if (!this.format) {
      const header = readWavHeader(concat(head, headBytes), true)
      throw new Error(`The start-up sound cannot be read: ${header.status === 'refused' ? header.reason : 'no samples'}`)
    }
    await cut(true)
    if (this.failure !== null) return
    if (this.segments.length === 0) throw new Error('The start-up sound has no samples')
    this.complete = true
    this.pump()
  }

  /** Whether the scheduled sound is about to run out (only while playing). */
  private lowLead(): boolean {
    const context = this.context
    if (!context || this.startTime < 0) return false
    return this.nextTime - context.currentTime < LOW_LEAD_SECONDS
  }

  /** The output at the file's rate, its clock stopped until the first segment is scheduled. */
  private openContext(): void {
    if (this.context) return
    const context = this.createContext(this.options.sampleRate)
    const gain = context.createGain()
    gain.gain.value = this.muted ? 0 : this.options.volume
    gain.connect(context.destination)
    this.context = context
    this.gain = gain
    if (context.state !== 'suspended') context.suspend().catch(() => {})
    // The webview stops a page's audio when another media session starts (the intro video,
    // muted as it is): the start-up sound plays on until it is muted.
    context.addEventListener('statechange', () => {
      const playing = this.wanted && !this.suspended && this.startTime >= 0 && this.failure === null
      if (playing && context.state !== 'running') this.resumeContext()
    })
  }

  private resumeContext(): void {
    // Also when it reads as running: a suspend asked for just before may not have landed yet.
    this.context?.resume().catch((error: unknown) => this.fail(error))
  }

  private bufferOf(segment: Segment, context: AudioContext): AudioBuffer {
    if (segment.buffer) return segment.buffer
    const format = this.format!
    const buffer = context.createBuffer(format.channels, segment.frames, format.sampleRate)
    segment.channels!.forEach((samples, channel) => buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, channel))
    segment.buffer = buffer
    segment.channels = null
    return buffer
  }

  /** Schedules every segment that can be, and the next pass once the current one is playing. */
  private pump(): void {
    if (this.failure !== null || !this.wanted || this.suspended) return
    const context = this.context
    if (!context || this.segments.length === 0) return
    const starting = this.startTime < 0
    if (starting) this.startTime = this.nextTime = this.passStart = context.currentTime
    while (this.scheduled < this.segments.length) {
      const buffer = this.bufferOf(this.segments[this.scheduled]!, context)
      this.scheduled += 1
      const source = context.createBufferSource()
      source.buffer = buffer
      source.connect(this.gain!)
      // A segment that came late (the stream slower than the sound) starts when it can.
      const when = Math.max(this.nextTime, context.currentTime)
      source.start(when)
      this.nextTime = when + buffer.length / buffer.sampleRate
    }
    if (starting) {
      this.resumeContext()
      this.watchStart()
    }
    if (!this.complete) return
    clearTimeout(this.passTimer)
    if (context.currentTime >= this.passStart) {
      this.passStart = this.nextTime
      this.scheduled = 0
      this.pump()
      return
    }
    this.passTimer = setTimeout(() => this.pump(), Math.max(0, (this.passStart - context.currentTime) * 1000) + 50)
  }

  /** Waits for the clock to pass the first segment's start: then the sound is heard. */
  private watchStart(): void {
    let polls = 0
    const check = () => {
      const context = this.context
      if (!context || this.failure !== null) return
      if (context.state === 'running' && context.currentTime > this.startTime && !this.suspended) {
        this.heard = true
        try {
          performance.mark(SOUND_START_MARK)
        } catch {
          // Timing marks are for measuring only.
        }
        this.setState('playing')
        this.settle()
        return
      }
      polls += 1
      this.startTimer = setTimeout(check, polls < START_POLLS_FAST ? START_POLL_MS : START_POLL_SLOW_MS)
    }
    check()
  }
}
