import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SOUND_START_MARK, StreamedSound, type SoundState } from './streamedSound'
import { makeWav, sampleValue } from './wavFixture'

/** The part of a Web Audio context the sound uses, with a clock the test moves. */
class FakeContext {
  currentTime = 0
  state: AudioContextState = 'suspended'
  destination = {}
  gainNode = { gain: { value: 1 }, connect: vi.fn() }
  /** Every segment started: its samples of channel 0, its channels, and when it starts. */
  started: { first: number[]; channels: number; when: number; frames: number }[] = []

  listeners: (() => void)[] = []

  constructor(readonly sampleRate: number) {}

  addEventListener(_type: 'statechange', listener: () => void) {
    this.listeners.push(listener)
  }

  /** The webview stopping the clock on its own. */
  interrupt() {
    this.state = 'interrupted' as AudioContextState
    for (const listener of this.listeners) listener()
  }

  createGain() {
    return this.gainNode
  }

  createBuffer(channels: number, length: number, sampleRate: number) {
    const data: Float32Array[] = []
    return { numberOfChannels: channels, length, sampleRate, data, copyToChannel: (a: Float32Array, c: number) => (data[c] = a.slice()) }
  }

  createBufferSource() {
    const node = {
      buffer: null as ReturnType<FakeContext['createBuffer']> | null,
      connect: vi.fn(),
      start: (when: number) => {
        const buffer = node.buffer!
        this.started.push({ first: Array.from(buffer.data[0]!), channels: buffer.data.length, when, frames: buffer.length })
      },
    }
    return node
  }

  resume() {
    this.state = 'running'
    return Promise.resolve()
  }

  suspend() {
    this.state = 'suspended'
    return Promise.resolve()
  }
}

/** A response whose body the test hands over chunk by chunk. */
function streamedResponse() {
  let controller!: ReadableStreamDefaultController<Uint8Array>
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) })
  return {
    response: new Response(body),
    push: (bytes: Uint8Array) => controller.enqueue(bytes),
    end: () => controller.close(),
  }
}

let context: FakeContext | null
let states: SoundState[]

function soundFor(response: Response | Promise<Response>) {
  states = []
  return new StreamedSound('/sounds/startup-splash.wav', {
    volume: 0.7,
    sampleRate: RATE,
    fetch: () => Promise.resolve(response),
    createContext: (rate) => (context = new FakeContext(rate)) as unknown as AudioContext,
    onStateChange: (state) => states.push(state),
  })
}

/** Lets the stream's reads and the start poll run. */
async function settle(ms = 10) {
  await vi.advanceTimersByTimeAsync(ms)
}

beforeEach(() => {
  vi.useFakeTimers()
  context = null
  performance.clearMarks()
})

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const RATE = 1000 // a small rate keeps the fixtures small: 1 s of sound is 1000 frames
const ctx = () => context!

describe('the streamed start-up sound', () => {
  it('starts on the first bytes, before the file is in, and plays every later segment back to back', async () => {
    const file = makeWav({ channels: 2, bits: 24, sampleRate: RATE, frames: 3000, chunks: ['fmt', 'LIST', 'data'] })
    const body = streamedResponse()
    const sound = soundFor(body.response)
    const mark = vi.spyOn(performance, 'mark')
    sound.load()
    const heard = sound.play(false)
    // The header and an odd number of bytes (a frame cut in two) come first.
    body.push(file.subarray(0, 70 + 6 * 40 + 1))
    await settle()
    expect(ctx().sampleRate).toBe(RATE)
    expect(ctx().started).toHaveLength(1)
    expect(ctx().started[0]).toMatchObject({ when: 0, frames: 40, channels: 2 })
    expect(ctx().gainNode.gain.value).toBe(0.7)

    ctx().currentTime = 0.01
    await settle()
    await expect(heard).resolves.toBeUndefined()
    expect(sound.started).toBe(true)
    expect(mark).toHaveBeenCalledTimes(1)
    expect(mark).toHaveBeenCalledWith(SOUND_START_MARK)
    expect(states).toEqual(['loading', 'playing'])

    // The rest in uneven pieces; with little sound scheduled ahead, each is scheduled on arrival.
    for (let at = 70 + 6 * 40 + 1; at < file.length; at += 3001) body.push(file.subarray(at, at + 3001))
    await settle()
    body.end()
    await settle()
    // One pass without a gap or an overlap, every sample in order, and the loop's next pass after it.
    let when = 0
    const samples: number[] = []
    for (const segment of ctx().started) {
      if (samples.length >= 3000) break
      expect(segment.when).toBeCloseTo(when, 9)
      when += segment.frames / RATE
      samples.push(...segment.first)
    }
    expect(samples).toEqual(Array.from({ length: 3000 }, (_, i) => sampleValue(i, 0)))
    expect(ctx().started.some((s) => s.when === 3 && s.first[0] === sampleValue(0, 0))).toBe(true)
  })

  it('loops: the next pass is scheduled at the end of the one playing, once that one has begun', async () => {
    const file = makeWav({ channels: 1, bits: 16, sampleRate: RATE, frames: 2000 })
    const body = streamedResponse()
    const sound = soundFor(body.response)
    void sound.play(false)
    body.push(file)
    body.end()
    await settle()
    const perPass = ctx().started.length / 2
    // Pass 2 is scheduled straight away (pass 1 is playing), pass 3 only when pass 2 plays.
    const starts = () => ctx().started.filter((s) => s.first[0] === sampleValue(0, 0)).map((s) => s.when)
    expect(starts()).toEqual([0, 2])
    ctx().currentTime = 1.5
    await settle(1000)
    expect(starts()).toEqual([0, 2])
    ctx().currentTime = 2.01
    await settle(2000)
    expect(starts()).toEqual([0, 2, 4])
    expect(ctx().started).toHaveLength(perPass * 3)
  })

  it('fetched early, it decodes only its first seconds and opens no output; playing, it stays a few seconds ahead of the clock', async () => {
    const file = makeWav({ channels: 1, bits: 16, sampleRate: RATE, frames: 30000 })
    const body = streamedResponse()
    const sound = soundFor(body.response)
    sound.prefetch()
    // The whole file in many small pieces (each a part of a frame off), long before the play.
    for (let at = 0; at < file.length; at += 777) body.push(file.subarray(at, at + 777))
    body.end()
    await settle(5000)
    expect(context).toBeNull()
    const scheduled = () => ctx().started.reduce((frames, s) => frames + s.frames, 0) / RATE
    const heard = sound.play(false)
    expect(scheduled()).toBeGreaterThan(1)
    expect(scheduled()).toBeLessThan(3.5)
    ctx().currentTime = 0.01
    await settle()
    await expect(heard).resolves.toBeUndefined()
    await settle(3000)
    expect(scheduled()).toBeGreaterThan(6)
    expect(scheduled()).toBeLessThan(11)
    // As the clock goes on, so does the cutting; the whole pass comes out sample for sample.
    for (const t of [5, 10, 15]) {
      ctx().currentTime = t
      await settle(6000)
      expect(scheduled()).toBeGreaterThan(t + 6)
      expect(scheduled()).toBeLessThan(t + 11)
    }
    for (const t of [20, 25]) {
      ctx().currentTime = t
      await settle(6000)
    }
    const samples = ctx().started.slice(0, ctx().started.findIndex((s, i) => i > 0 && s.when >= 30)).flatMap((s) => s.first)
    expect(samples).toEqual(Array.from({ length: 30000 }, (_, i) => sampleValue(i, 0)))
    expect(ctx().started.some((s) => s.when === 30 && s.first[0] === sampleValue(0, 0))).toBe(true)
  })

  it('takes the file a part at a time, the next only as the cutting nears the end of the last, and plays it whole', async () => {
    // 30 s at 2 bytes a frame: 60 kB, asked for 12 kB at a time (6 s of sound).
    const file = makeWav({ channels: 1, bits: 16, sampleRate: RATE, frames: 30000 })
    const asked: string[] = []
    const partFetch = (_path: string, init?: RequestInit) => {
      const range = new Headers(init?.headers).get('Range') ?? ''
      asked.push(range)
      const [, first, last] = /^bytes=(\d+)-(\d+)$/.exec(range)!.map(Number)
      const end = Math.min(last! + 1, file.length)
      return Promise.resolve(
        new Response(file.slice(first, end), {
          status: 206,
          headers: { 'Content-Range': `bytes ${first}-${end - 1}/${file.length}` },
        }),
      )
    }
    states = []
    const sound = new StreamedSound('/sounds/startup-splash.wav', {
      volume: 0.7,
      sampleRate: RATE,
      fetch: partFetch,
      partBytes: 12000,
      createContext: (rate) => (context = new FakeContext(rate)) as unknown as AudioContext,
    })
    sound.prefetch()
    await settle(5000)
    // Before the play only the first part is read: its 2 s cut leave more than half of it waiting.
    expect(asked).toEqual(['bytes=0-11999'])
    void sound.play(false)
    ctx().currentTime = 0.01
    await settle(3000)
    const parts = Math.ceil(file.length / 12000)
    for (let t = 5; t <= 30; t += 5) {
      ctx().currentTime = t
      await settle(6000)
      // The parts follow the clock: what is asked for stays within a part of what is cut.
      const cut = ctx().started.reduce((frames, s) => frames + s.frames, 0) * 2
      if (asked.length < parts) expect(asked.length * 12000).toBeLessThanOrEqual(cut + 12000 + 6000 + 44)
    }
    expect(asked.length).toBe(parts)
    asked.forEach((range, i) => expect(range).toBe(`bytes=${i * 12000}-${i * 12000 + 11999}`))
    const samples = ctx().started.slice(0, ctx().started.findIndex((s, i) => i > 0 && s.when >= 30)).flatMap((s) => s.first)
    expect(samples).toEqual(Array.from({ length: 30000 }, (_, i) => sampleValue(i, 0)))
  })

  it('muting silences and stops the clock; going on resumes where it was', async () => {
    const body = streamedResponse()
    const sound = soundFor(body.response)
    void sound.play(true)
    body.push(makeWav({ channels: 1, bits: 16, sampleRate: RATE, frames: 500 }))
    await settle()
    expect(ctx().gainNode.gain.value).toBe(0)
    ctx().currentTime = 0.2
    await settle()
    expect(sound.started).toBe(true)

    sound.setMuted(false)
    expect(ctx().gainNode.gain.value).toBe(0.7)
    sound.pause()
    expect([ctx().state, sound.paused, sound.state]).toEqual(['suspended', true, 'paused'])
    sound.resume()
    await settle()
    expect([ctx().state, sound.paused, sound.state]).toEqual(['running', false, 'playing'])
    expect(ctx().started.reduce((frames, s) => frames + s.frames, 0)).toBe(500) // nothing scheduled twice

    // Stopped from outside (another media session starting): it goes on; paused by us, it stays.
    ctx().interrupt()
    expect(ctx().state).toBe('running')
    sound.pause()
    ctx().interrupt()
    expect(ctx().state).toBe('interrupted')
  })

  it('a pause before the first bytes keeps it silent when they come', async () => {
    const body = streamedResponse()
    const sound = soundFor(body.response)
    void sound.play(false)
    sound.pause()
    body.push(makeWav({ channels: 1, bits: 16, sampleRate: RATE, frames: 500 }))
    await settle()
    expect(context?.started ?? []).toEqual([])
    sound.resume() // never heard: nothing to go on with
    await settle()
    expect(context?.started ?? []).toEqual([])
  })

  it.each`
    name                         | response                                                                                   | message
    ${'a missing file'}          | ${() => new Response('no', { status: 404 })}                                               | ${'status 404'}
    ${'not a WAV file'}          | ${() => new Response(new TextEncoder().encode('<!doctype html><html></html>'))}            | ${'not a RIFF WAVE file'}
    ${'a truncated header'}      | ${() => new Response(makeWav({ frames: 10 }).subarray(0, 30))}                             | ${'truncated header'}
    ${'a header and no samples'} | ${() => new Response(makeWav({ frames: 0 }))}                                              | ${'no samples'}
    ${'a failed fetch'}          | ${() => Promise.reject(new TypeError('Load failed'))}                                      | ${'Load failed'}
  `('$name rejects the play and leaves the sound failed, silently', async ({ response, message }) => {
    const sound = soundFor(response())
    const outcome = sound.play(false).then(
      () => 'played',
      (error: Error) => error.message,
    )
    await settle()
    expect(await outcome).toContain(message)
    expect(sound.state).toBe('failed')
    expect(context?.started ?? []).toEqual([])
    await expect(sound.play(false)).rejects.toThrow(message)
  })
})
