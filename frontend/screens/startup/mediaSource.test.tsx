import { act, cleanup, render } from '@testing-library/react'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { AudioProvider, resetSharedAudioForTesting, useAudio, type AudioContextValue } from './AudioContext'
import { LaunchAnimation } from './LaunchAnimation'

// As in the desktop webview, whose media player reads blob URLs but not the app's own scheme.
const media = vi.hoisted(() => ({
  needsBlobMedia: () => true,
  fetchMediaObjectUrl: vi.fn(async (path: string) => `blob:pagemint/${path.split('/').pop()}`),
}))
vi.mock('./mediaSource', () => media)
vi.mock('../../foundation/platform', () => ({ shouldOptimizeVideo: async () => false }))
vi.mock('../../foundation/readiness', () => ({ isDeskhostEnvironment: () => true }))

let revoke: ReturnType<typeof vi.fn>

beforeEach(() => {
  vi.useFakeTimers()
  revoke = vi.fn()
  URL.revokeObjectURL = revoke as unknown as typeof URL.revokeObjectURL
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {})
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined)
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
})

afterEach(() => {
  cleanup()
  resetSharedAudioForTesting()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

it('the start-up sound and the intro play from blob URLs of their bytes; the intro releases its URL when it goes', async () => {
  render(<AudioProvider />)
  await act(() => vi.advanceTimersByTimeAsync(0))
  expect(document.querySelector('audio source')?.getAttribute('src')).toBe('blob:pagemint/startup-splash.wav')

  const onComplete = vi.fn()
  const view = render(<LaunchAnimation isVisible onComplete={onComplete} />)
  await act(() => vi.advanceTimersByTimeAsync(0))
  const video = document.querySelector('video')!
  expect(video.getAttribute('src')).toBe('blob:pagemint/intro.mp4')
  expect(media.fetchMediaObjectUrl).toHaveBeenCalledWith('/media/intro.mp4', 'video/mp4')

  view.rerender(<LaunchAnimation isVisible={false} onComplete={onComplete} />)
  await act(() => vi.advanceTimersByTimeAsync(350))
  expect(revoke).toHaveBeenCalledWith('blob:pagemint/intro.mp4')
  expect(video.getAttribute('src')).toBeNull()
})

it('a sound whose bytes come after the 3 s retry still starts once it can play', async () => {
  let deliver: (url: string) => void = () => {}
  media.fetchMediaObjectUrl.mockImplementationOnce(() => new Promise<string>((resolve) => (deliver = resolve)))
  // Unplayable until the blob is there.
  const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockRejectedValue(new DOMException('no source', 'NotSupportedError'))
  let audio: AudioContextValue | null = null
  function Probe() {
    audio = useAudio()
    return null
  }
  render(
    <AudioProvider>
      <Probe />
    </AudioProvider>,
  )
  let started = false
  void audio!.playAudio().then(() => (started = true))
  await act(() => vi.advanceTimersByTimeAsync(3000))
  expect(play).toHaveBeenCalledTimes(2)
  expect(started).toBe(false)

  play.mockResolvedValue(undefined)
  await act(async () => deliver('blob:pagemint/startup-splash.wav'))
  const element = document.querySelector('audio')!
  expect(element.querySelector('source')?.getAttribute('src')).toBe('blob:pagemint/startup-splash.wav')
  await act(async () => element.dispatchEvent(new Event('canplay')))
  expect(play).toHaveBeenCalledTimes(3)
  expect(started).toBe(true)
})
