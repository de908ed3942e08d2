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
/** Sound cut before it is asked for, and ahead of the clock while it plays: the rest of the
 * file waits as bytes, so decoding it does not hold the page while the start-up screens draw. */
const PRIMED_SECONDS = 2
const AHEAD_SECONDS = 8
/** How often the clock is read while waiting for the first sample to be played: often at first,
 * then seldom, for a context that does not start. */
const START_POLL_MS = 4
const START_POLL_SLOW_MS = 100
const START_POLLS_FAST = 500

export interface StreamedSoundOptions {
  volume: number
  /** The rate the file is recorded at: the output is opened at it before the header is in. */
  sampleRate: number
  fetch?: (path: string, init?: RequestInit) => Promise<Response>
  /** Bytes of the file asked for at a time. */
  partBytes?: number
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

/** Where the file's bytes go as they arrive; `size` is the chunk's length, passed along. */
interface ChunkSink {
  chunk: (bytes: Uint8Array, size: number) => void
  end: () => void
  fail: (error: unknown) => void
  /** One part of the file is in and the reader waits: `more` asks for the next. */
  paused: (more: () => void) => void
}

/** The file is asked for this many bytes at a time (about 7 s of the start-up sound), the next
 * part once fewer than half of that wait to be cut: taking all 17 MB at start held the page's
 * thread, which draws the splash here, for most of a second. A server that answers with the whole
 * file is read to its end. */
const PART_BYTES = 2 * 1024 * 1024

/** The whole file's size from a part's Content-Range ("bytes 0-99/1234"); -1 when it does not say. */
function totalOf(range: string | null): number {
  const match = /\/(\d+)$/.exec(range ?? '')
  return match ? Number(match[1]) : -1
}

/** Reads `path` with `fetchBytes` on this thread, a part at a time, handing each chunk to `sink`. */
function readHere(
  path: string,
  fetchBytes: (path: string, init?: RequestInit) => Promise<Response>,
  partBytes: number,
  sink: ChunkSink,
): void {
  let at = 0
  const part = async (): Promise<void> => {
    const response = await fetchBytes(path, { headers: { Range: `bytes=${at}-${at + partBytes - 1}` } })
    if (!response.ok) throw new Error(`Failed to load ${path}: status ${response.status}`)
    const reader = response.body?.getReader()
    if (!reader) throw new Error(`Failed to load ${path}: no body to read`)
    let got = 0
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      const size = value.length
      got += size
      at += size
      sink.chunk(value, size)
    }
    const total = response.status === 206 ? totalOf(response.headers.get('Content-Range')) : -1
    if (response.status !== 206 || (total >= 0 ? at >= total : got < partBytes)) return sink.end()
    sink.paused(() => void part().catch((error: unknown) => sink.fail(error)))
  }
  void part().catch((error: unknown) => sink.fail(error))
}

// The worker that reads the file: the bytes come over as messages, so the page's thread neither
// waits on the reads nor resolves a promise per chunk (which page script can make costly, by
// rigging Object.prototype.then).
const READER_WORKER = `let url = '';
let path = '';
let at = 0;
let partBytes = 0;
const part = async () => {
  const response = await fetch(url, { headers: { Range: 'bytes=' + at + '-' + (at + partBytes - 1) } });
  if (!response.ok) throw new Error('Failed to load ' + path + ': status ' + response.status);
  const reader = response.body.getReader();
  let got = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    const size = value.length;
    got += size;
    at += size;
    self.postMessage({ kind: 'chunk', bytes: value, size }, [value.buffer]);
  }
  const match = /\\/(\\d+)$/.exec(response.headers.get('Content-Range') || '');
  const total = response.status === 206 && match ? Number(match[1]) : -1;
  const whole = response.status !== 206 || (total >= 0 ? at >= total : got < partBytes);
  self.postMessage({ kind: whole ? 'end' : 'paused' });
};
self.onmessage = (event) => {
  const data = event.data;
  if (data.kind === 'start') {
    url = data.url;
    path = data.path;
    partBytes = data.partBytes;
  } else if (data.kind !== 'more') return;
  part().catch((error) => self.postMessage({ kind: 'error', message: String((error && error.message) || error) }));
};`

/** Reads `path` in a worker; false when no worker could be started (then nothing was sent). */
function readInWorker(path: string, partBytes: number, sink: ChunkSink): boolean {
  let worker: Worker
  let script: string
  try {
    script = URL.createObjectURL(new Blob([READER_WORKER], { type: 'text/javascript' }))
    worker = new Worker(script)
  } catch {
    return false
  }
  const finish = () => {
    worker.terminate()
    URL.revokeObjectURL(script)
  }
  worker.onmessage = (event: MessageEvent) => {
    const message = event.data as { kind: string; bytes: Uint8Array; size: number; message: string }
    if (message.kind === 'chunk') sink.chunk(message.bytes, message.size)
    else if (message.kind === 'paused') sink.paused(() => worker.postMessage({ kind: 'more' }))
    else if (message.kind === 'end') {
      finish()
      sink.end()
    } else {
      finish()
      sink.fail(new Error(message.message))
    }
  }
  worker.onerror = () => {
    finish()
    sink.fail(new Error(`Failed to load ${path}: the reader did not start`))
  }
  worker.postMessage({ kind: 'start', url: new URL(path, window.location.href).href, path, partBytes })
  return true
}

/** Bytes of the file's start kept for its header; a header longer than this is refused. */
const HEAD_LIMIT = 16384

/**
 * `a[aFrom, aTo)` followed by `b[bFrom, bTo)`, as one new array. Copied by hand and with the
 * lengths passed in, as is every byte of the file below: the page's typed-array methods and
 * getters are left alone, whatever page script may have done to them (they are also slower).
 */
function join(a: Uint8Array, aFrom: number, aTo: number, b: Uint8Array, bFrom: number, bTo: number): Uint8Array {
  const out = new Uint8Array(aTo - aFrom + bTo - bFrom)
  let at = 0
  for (let i = aFrom; i < aTo; i++) out[at++] = a[i]!
  for (let i = bFrom; i < bTo; i++) out[at++] = b[i]!
  return out
}

export class StreamedSound {
  state: SoundState = 'idle'

  private readonly fetchBytes: (path: string, init?: RequestInit) => Promise<Response>
  private readonly createContext: (sampleRate: number) => AudioContext
  private context: AudioContext | null = null
  private gain: GainNode | null = null
  private format: WavFormat | null = null
  private readonly segments: Segment[] = []
  private complete = false
  private loading = false
  private reading = false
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
  private cutTimer: ReturnType<typeof setTimeout> | undefined
  /** Goes on cutting the bytes that are in (set while the file is read). */
  private cutMore: () => void = () => {}
  private startTimer: ReturnType<typeof setTimeout> | undefined
  private waiters: Waiter[] = []

  constructor(
    private readonly path: string,
    private readonly options: StreamedSoundOptions,
  ) {
    this.fetchBytes = options.fetch ?? ((p, init) => fetch(p, init))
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
    this.prefetch()
  }

  /**
   * Only starts fetching and cutting the file's first seconds, without the audio output, whose
   * opening holds the page for a while: `load` (or `play`) opens it later.
   */
  prefetch(): void {
    if (this.reading || this.failure !== null) return
    this.reading = true
    this.setState('loading')
    this.read()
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
      this.waiters[this.waiters.length] = { resolve, reject }
    })
    if (this.startTime >= 0) this.resumeContext()
    this.pump()
    this.cutMore()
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
    this.cutMore()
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
    clearTimeout(this.cutTimer)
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

  /** Reads the file and cuts its samples into segments as they arrive. */
  private read(): void {
    const empty: Uint8Array = new Uint8Array(0)
    let head = empty
    let headLength = 0
    let remaining = 0
    // Bytes of samples not cut yet, in the order they came: the chunks' ranges
    // pending[i][pendingStarts[i], pendingEnds[i]), the first from `pendingFrom` on.
    const pending: Uint8Array[] = []
    const pendingStarts: number[] = []
    const pendingEnds: number[] = []
    let pendingFirst = 0
    let pendingFrom = 0
    let pendingBytes = 0
    let ended = false
    let cutting = false
    const partBytes = this.options.partBytes ?? PART_BYTES
    // The reader's way to the next part, while it waits for one.
    let more: (() => void) | null = null
    const moreIfLow = () => {
      if (more === null || pendingBytes >= partBytes / 2 || this.failure !== null) return
      const ask = more
      more = null
      ask()
    }

    // The next `size` pending bytes as one array, each byte copied once.
    const take = (size: number): Uint8Array => {
      const out = new Uint8Array(size)
      let at = 0
      while (at < size) {
        const bytes = pending[pendingFirst]!
        const stop = Math.min(pendingEnds[pendingFirst]!, pendingFrom + size - at)
        for (let i = pendingFrom; i < stop; i++) out[at++] = bytes[i]!
        pendingFrom = stop
        if (pendingFrom === pendingEnds[pendingFirst]) {
          pending[pendingFirst] = empty
          pendingFirst += 1
          pendingFrom = pendingFirst < pending.length ? pendingStarts[pendingFirst]! : 0
        }
      }
      pendingBytes -= size
      moreIfLow()
      return out
    }

    // Seconds of sound cut but not played yet: before the sound is asked for, all of it.
    const cutAhead = (): number => {
      const rate = this.format!.sampleRate
      let frames = 0
      for (let i = 0; i < this.segments.length; i++) frames += this.segments[i]!.frames
      const context = this.context
      const played = context && this.startTime >= 0 ? Math.max(0, context.currentTime - this.startTime) : 0
      return frames / rate - played
    }

    // Cuts the whole frames pending into segments, one at a time with the page let go between
    // them; the first segment is scheduled before the rest is decoded. Only a few seconds are
    // cut ahead of what plays; the clock's progress brings the next ones.
    const cut = async () => {
      const format = this.format!
      const rate = format.sampleRate
      for (;;) {
        const first = this.segments.length === 0
        const available = Math.floor(pendingBytes / format.blockAlign)
        const least = ended || this.lowLead() ? 1 : Math.ceil((first ? FIRST_SEGMENT_SECONDS : SEGMENT_SECONDS) * rate)
        if (available === 0 || available < least) break
        if (!first) {
          const ahead = cutAhead()
          const limit = this.wanted ? AHEAD_SECONDS : PRIMED_SECONDS
          if (ahead >= limit) {
            // Playing (the clock runs): look again when the lead has shrunk; otherwise play or
            // resume asks for more.
            clearTimeout(this.cutTimer)
            if (this.wanted && !this.suspended) this.cutTimer = setTimeout(run, (ahead - limit + SEGMENT_SECONDS) * 1000)
            break
          }
        }
        const frames = Math.min(available, Math.ceil((first ? FIRST_SEGMENT_MAX_SECONDS : SEGMENT_SECONDS) * rate))
        const channels = decodeFrames(take(frames * format.blockAlign), 0, frames, format)
        this.segments[this.segments.length] = { frames, channels, buffer: null }
        this.pump()
        await yieldToPage()
        if (this.failure !== null) return
      }
    }

    // One cutting pass at a time; bytes that come meanwhile are in `pending` for the next turn.
    const run = () => {
      if (cutting || this.failure !== null || !this.format) return
      cutting = true
      cut().then(
        () => {
          cutting = false
          if (this.failure !== null) return
          const left = Math.floor(pendingBytes / this.format!.blockAlign)
          if (ended) {
            if (left > 0) {
              // Still to cut, unless the lead holds it back (then the clock or a play goes on).
              if (cutAhead() < (this.wanted ? AHEAD_SECONDS : PRIMED_SECONDS)) run()
              return
            }
            if (this.segments.length === 0) return this.fail(new Error('The start-up sound has no samples'))
            this.complete = true
            this.pump()
          }
        },
        (error: unknown) => this.fail(error),
      )
    }

    const sink: ChunkSink = {
      chunk: (chunk, size) => {
        if (this.failure !== null || ended) return
        let from = 0
        if (!this.format) {
          const taken = Math.min(size, HEAD_LIMIT - headLength)
          head = join(head, 0, headLength, chunk, 0, taken)
          headLength += taken
          const header = readWavHeader(head)
          if (header.status === 'refused') return this.fail(new Error(`The start-up sound cannot be read: ${header.reason}`))
          if (header.status === 'incomplete') {
            if (headLength >= HEAD_LIMIT) this.fail(new Error('The start-up sound cannot be read: header too long'))
            return
          }
          this.format = header.format
          remaining = header.format.dataLength > 0 ? header.format.dataLength : Infinity
          // Where the samples start in this chunk: every earlier byte is in the head.
          from = header.format.dataOffset - (headLength - taken)
          head = empty
        }
        const end = Math.min(size, from + remaining)
        if (end <= from) return
        remaining -= end - from
        // Only the samples: whatever follows them in the last chunk is left out.
        if (pendingFirst === pending.length) pendingFrom = from
        pending[pending.length] = chunk
        pendingStarts[pendingStarts.length] = from
        pendingEnds[pendingEnds.length] = end
        pendingBytes += end - from
        run()
      },
      end: () => {
        if (this.failure !== null || ended) return
        ended = true
        if (!this.format) {
          const header = readWavHeader(head, true)
          return this.fail(new Error(`The start-up sound cannot be read: ${header.status === 'refused' ? header.reason : 'no samples'}`))
        }
        if (!cutting) run()
      },
      fail: (error) => this.fail(error),
      paused: (ask) => {
        more = ask
        moreIfLow()
      },
    }

    this.cutMore = run
    if (this.options.fetch || typeof Worker === 'undefined' || !readInWorker(this.path, partBytes, sink)) {
      readHere(this.path, this.fetchBytes, partBytes, sink)
    }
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
    // The output is let open fully (silent: nothing plays into it yet) and only then held, so
    // that the first note does not wait for the output to open; a sound already asked for keeps
    // it running.
    const hold = () => {
      if (this.startTime < 0 && context.state === 'running') context.suspend().catch(() => {})
    }
    if (context.state === 'running') hold()
    else {
      const opened = () => {
        if (context.state !== 'running') return
        context.removeEventListener('statechange', opened)
        hold()
      }
      context.addEventListener('statechange', opened)
    }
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
    const channels = segment.channels!
    for (let channel = 0; channel < channels.length; channel++) {
      buffer.copyToChannel(channels[channel] as Float32Array<ArrayBuffer>, channel)
    }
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
