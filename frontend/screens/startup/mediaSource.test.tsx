import { act, cleanup, render } from '@testing-library/react'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { AudioProvider, resetSharedAudioForTesting } from './AudioContext'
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
