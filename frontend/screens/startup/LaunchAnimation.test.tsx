import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LaunchAnimation, type LaunchAnimationProps } from './LaunchAnimation'

const platform = vi.hoisted(() => ({ shouldOptimizeVideo: vi.fn<() => Promise<boolean>>() }))
const readiness = vi.hoisted(() => ({ isDeskhostEnvironment: vi.fn(() => false) }))
vi.mock('../../foundation/platform', () => platform)
vi.mock('../../foundation/readiness', () => readiness)

/** A video whose clock, ready state and play answer the test sets. */
const media = { currentTime: 0, duration: 9.57, readyState: 0, paused: true }
let play: ReturnType<typeof vi.spyOn>
let load: ReturnType<typeof vi.spyOn>
let clock = 0

beforeEach(() => {
  vi.useFakeTimers()
  clock = 0
  vi.spyOn(performance, 'now').mockImplementation(() => clock)
  Object.assign(media, { currentTime: 0, duration: 9.57, readyState: 0, paused: true })
  const proto = HTMLMediaElement.prototype
  for (const name of ['currentTime', 'duration', 'readyState', 'paused'] as const) {
    vi.spyOn(proto, name, 'get').mockImplementation(() => media[name])
  }
  vi.spyOn(proto, 'currentTime', 'set').mockImplementation((value: number) => void (media.currentTime = value))
  play = vi.spyOn(proto, 'play').mockImplementation(async () => void (media.paused = false))
  load = vi.spyOn(proto, 'load').mockImplementation(() => {})
  vi.spyOn(proto, 'pause').mockImplementation(() => void (media.paused = true))
  platform.shouldOptimizeVideo.mockResolvedValue(false)
  readiness.isDeskhostEnvironment.mockReturnValue(false)
})

afterEach(() => {
  cleanup()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

function intro(props: Partial<LaunchAnimationProps> = {}) {
  const onComplete = vi.fn()
  const onVideoError = vi.fn()
  const all = { isVisible: true, onComplete, onVideoError, ...props }
  const view = render(<LaunchAnimation {...all} />)
  const video = document.querySelector('video')!
  const layer = screen.getByTestId('launch-animation')
  return { ...view, onComplete, onVideoError, video, layer, props: all }
}

/** One time update after `ms` of page time, at playback position `position`. */
function timeUpdate(video: HTMLVideoElement, ms: number, position: number) {
  clock += ms
  media.currentTime = position
  fireEvent.timeUpdate(video)
}

describe('the play-or-skip decision', () => {
  it.each`
    answer                       | inShell  | decision  | completesAt
    ${false}                     | ${false} | ${'play'} | ${null}
    ${true}                      | ${false} | ${'skip'} | ${100}
    ${true}                      | ${true}  | ${'play'} | ${null}
    ${'error'}                   | ${false} | ${'play'} | ${null}
  `('answer $answer in the shell $inShell: $decision', async ({ answer, inShell, decision, completesAt }) => {
    readiness.isDeskhostEnvironment.mockReturnValue(inShell)
    if (answer === 'error') platform.shouldOptimizeVideo.mockRejectedValue(new Error('no GPU info'))
    else platform.shouldOptimizeVideo.mockResolvedValue(answer)
    const { layer, onComplete } = intro()
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(layer.dataset.decision).toBe(decision)
    await act(() => vi.advanceTimersByTimeAsync(99))
    expect(onComplete).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(onComplete).toHaveBeenCalledTimes(completesAt === 100 ? 1 : 0)
  })

  it('an answer later than 2500 ms is ignored: the video plays', async () => {
    let answer: (skip: boolean) => void = () => {}
    platform.shouldOptimizeVideo.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const { layer, video } = intro()
    await act(() => vi.advanceTimersByTimeAsync(2499))
    expect(layer.dataset.decision).toBe('pending')
    expect(video.getAttribute('src')).toBeNull()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(layer.dataset.decision).toBe('play')
    expect(video.getAttribute('src')).toBe('/media/intro.mp4')
    await act(async () => answer(true))
    expect(layer.dataset.decision).toBe('play')
  })
})

describe('playing the intro', () => {
  it('loads the intro, plays at its first canplay, fades its last second and completes once at its end', async () => {
    const { video, layer, onComplete } = intro()
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect([video.getAttribute('src'), load.mock.calls.length, play.mock.calls.length]).toEqual(['/media/intro.mp4', 1, 0])
    media.readyState = 4
    await act(async () => fireEvent.canPlay(video))
    expect(play).toHaveBeenCalledTimes(1)

    timeUpdate(video, 250, 8.5)
    expect(layer.classList.contains('is-fading')).toBe(false)
    timeUpdate(video, 250, 8.57)
    expect(layer.classList.contains('is-fading')).toBe(true)
    fireEvent.ended(video)
    fireEvent.ended(video)
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it.each`
    case                                        | ending                                       | completesAfterMs
    ${'a stall once the fade has started'}      | ${(v: HTMLVideoElement) => fireEvent.waiting(v)} | ${0}
    ${'a stalled download during the fade'}     | ${(v: HTMLVideoElement) => fireEvent.stalled(v)} | ${0}
    ${'nothing more: the fade is over'}         | ${() => {}}                                  | ${1000}
  `('a video that stops near its end: $case ends the intro', async ({ ending, completesAfterMs }) => {
    media.readyState = 4
    const { video, onComplete } = intro()
    await act(() => vi.advanceTimersByTimeAsync(0))
    // A stall before the fade is only a slow video: the intro waits for it.
    fireEvent.waiting(video)
    timeUpdate(video, 250, 8.6)
    expect(onComplete).not.toHaveBeenCalled()
    ending(video)
    if (completesAfterMs > 0) {
      await act(() => vi.advanceTimersByTimeAsync(completesAfterMs - 1))
      expect(onComplete).not.toHaveBeenCalled()
      await act(() => vi.advanceTimersByTimeAsync(1))
    }
    expect(onComplete).toHaveBeenCalledTimes(1)
    fireEvent.ended(video)
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it.each`
    case                                   | gapMs  | firstPosition | completes
    ${'twelve long gaps before 4 s'}       | ${150} | ${2.6}        | ${true}
    ${'twelve long gaps after 4 s'}        | ${150} | ${4.1}        | ${false}
    ${'twelve gaps of exactly 100 ms'}     | ${100} | ${2.6}        | ${false}
  `('lag monitor: $case completes early: $completes', async ({ gapMs, firstPosition, completes }) => {
    media.readyState = 4
    const { video, onComplete } = intro()
    await act(() => vi.advanceTimersByTimeAsync(0))
    // Warm-up: updates in the first 2.5 s are not counted, however slow.
    timeUpdate(video, 1000, 1)
    timeUpdate(video, 1000, 2)
    timeUpdate(video, 500, firstPosition) // the monitor starts here
    for (let i = 1; i <= 11; i++) timeUpdate(video, gapMs, firstPosition + i * 0.01)
    expect(onComplete).not.toHaveBeenCalled()
    timeUpdate(video, gapMs, firstPosition + 0.12)
    expect(onComplete).toHaveBeenCalledTimes(completes ? 1 : 0)
  })

  it('a page told not to judge the machine plays the intro through a skip answer and long gaps', async () => {
    window.__PGMNT_INTRO_STEADY__ = true
    try {
      platform.shouldOptimizeVideo.mockClear().mockResolvedValue(true)
      media.readyState = 4
      const { video, layer, onComplete } = intro()
      await act(() => vi.advanceTimersByTimeAsync(0))
      expect(layer.dataset.decision).toBe('play')
      expect(platform.shouldOptimizeVideo).not.toHaveBeenCalled()
      timeUpdate(video, 2500, 0.1)
      for (let i = 1; i <= 20; i++) timeUpdate(video, 400, 0.1 + i * 0.1)
      expect(onComplete).not.toHaveBeenCalled()
      timeUpdate(video, 400, 8.6)
      expect(layer.classList.contains('is-fading')).toBe(true)
      fireEvent.ended(video)
      expect(onComplete).toHaveBeenCalledTimes(1)
    } finally {
      delete window.__PGMNT_INTRO_STEADY__
    }
  })

  it('a media error is logged with its record, reported, and completes 600 ms later', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { video, onComplete, onVideoError } = intro()
    await act(() => vi.advanceTimersByTimeAsync(0))
    Object.defineProperty(video, 'error', { configurable: true, value: { code: 4, message: 'no decoder' } })
    fireEvent.error(video)
    expect(logged).toHaveBeenCalledTimes(1)
    const [title, record] = logged.mock.calls[0]!
    expect(title).toBe('[LaunchAnimation] Media error:')
    expect(record).toMatchObject({
      errorMessage: 'MEDIA_ERR_SRC_NOT_SUPPORTED - Video format not supported or source not found, Message: no decoder',
      videoSrc: expect.stringMatching(/\/media\/intro\.mp4$/),
      isDeskhost: false,
      errorDetails: { code: 4, message: 'no decoder' },
    })
    expect(onVideoError).toHaveBeenCalledWith(expect.objectContaining({ reason: 'media-error', mediaError: { code: 4, message: 'no decoder' } }))
    await act(() => vi.advanceTimersByTimeAsync(599))
    expect(onComplete).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('a refused play is a playback error that completes 600 ms later', async () => {
    media.readyState = 2
    const refusal = new DOMException('not allowed', 'NotAllowedError')
    play.mockRejectedValueOnce(refusal)
    const { onComplete, onVideoError } = intro()
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(onVideoError).toHaveBeenCalledWith({ reason: 'playback-error', error: refusal })
    await act(() => vi.advanceTimersByTimeAsync(600))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('a video that never gets going is ended by the 60 s cap', async () => {
    const { onComplete } = intro()
    await act(() => vi.advanceTimersByTimeAsync(0))
    await act(() => vi.advanceTimersByTimeAsync(59999))
    expect(onComplete).not.toHaveBeenCalled()
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(onComplete).toHaveBeenCalledTimes(1)
  })

  it('exists hidden before it shows; leaving visibility stops its timers and hides it 350 ms later', async () => {
    const { layer, rerender, onComplete, props } = intro({ isVisible: false })
    expect(layer.className).toBe('launch-animation')
    await act(() => vi.advanceTimersByTimeAsync(3000))
    expect(play).not.toHaveBeenCalled()
    rerender(<LaunchAnimation {...props} isVisible />)
    expect(layer.className).toBe('launch-animation visible')
    rerender(<LaunchAnimation {...props} isVisible={false} />)
    expect(layer.className).toBe('launch-animation fading-out')
    await act(() => vi.advanceTimersByTimeAsync(350))
    expect(layer.className).toBe('launch-animation')
    await act(() => vi.advanceTimersByTimeAsync(60000))
    expect(onComplete).not.toHaveBeenCalled()
  })
})
