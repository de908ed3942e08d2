import { act, cleanup, fireEvent, render, renderHook } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import {
  AudioProvider,
  STARTUP_SOUND_STATE_ATTRIBUTE,
  prepareStartupAudio,
  resetSharedAudioForTesting,
  useAudio,
} from './AudioContext'
import { STARTUP_SOUND_STORAGE_KEY } from './constants'
import { MuteButton } from './MuteButton'

// As in the desktop webview: the element cannot read the app's scheme, Web Audio is there.
const sound = vi.hoisted(() => {
  const made: FakeStream[] = []
  class FakeStream {
    started = false
    paused = true
    load = vi.fn()
    prefetch = vi.fn()
    play = vi.fn(async (_muted: boolean) => {
      this.paused = false
    })
    pause = vi.fn(() => {
      this.paused = true
    })
    resume = vi.fn(() => {
      this.paused = false
    })
    setMuted = vi.fn()
    constructor(
      readonly path: string,
      readonly options: { volume: number; onStateChange: (state: string) => void },
    ) {
      made.push(this)
    }
  }
  return { made, FakeStream }
})
vi.mock('./streamedSound', () => ({ StreamedSound: sound.FakeStream, canStreamSound: () => true }))
vi.mock('./mediaSource', () => ({ needsBlobMedia: () => true, fetchMediaObjectUrl: vi.fn() }))
vi.mock('react-i18next', () => ({ useTranslation: () => ({ t: (key: string) => key }) }))

const wrapper = ({ children }: { children?: ReactNode }) => <AudioProvider>{children}</AudioProvider>
const stream = () => sound.made[0]!

beforeEach(() => {
  localStorage.clear()
  sound.made.length = 0
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined)
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {})
})

afterEach(() => {
  cleanup()
  resetSharedAudioForTesting()
  vi.restoreAllMocks()
})

it('the page streams its sound once, from the start-up WAV at volume 0.7; the element shows its state', () => {
  const first = render(<AudioProvider />)
  first.unmount()
  render(<AudioProvider />)
  expect(sound.made).toHaveLength(1)
  expect([stream().path, stream().options.volume]).toEqual(['/sounds/startup-splash.wav', 0.7])
  // Fetched, but the audio output waits for the first play.
  expect([stream().prefetch.mock.calls.length, stream().load.mock.calls.length]).toEqual([1, 0])
  act(() => stream().options.onStateChange('playing'))
  expect(document.querySelector('audio')?.getAttribute(STARTUP_SOUND_STATE_ATTRIBUTE)).toBe('playing')
  // The element itself never plays: it would read nothing.
  expect(HTMLMediaElement.prototype.play).not.toHaveBeenCalled()
})

it('a sound fetched as the page starts is adopted by the provider and is the one it plays', async () => {
  prepareStartupAudio()
  prepareStartupAudio()
  expect(sound.made).toHaveLength(1)
  expect([stream().prefetch.mock.calls.length, stream().load.mock.calls.length]).toEqual([1, 0])
  expect(stream().play).not.toHaveBeenCalled()
  localStorage.setItem(STARTUP_SOUND_STORAGE_KEY, 'false')
  const { result } = renderHook(() => useAudio(), { wrapper })
  expect(document.querySelectorAll('audio')).toHaveLength(1)
  expect([stream().prefetch.mock.calls.length, stream().load.mock.calls.length]).toEqual([1, 0])
  expect(result.current.getAudio()?.muted).toBe(true)
  await act(() => result.current.playAudio())
  expect(sound.made).toHaveLength(1)
  expect(stream().play).toHaveBeenCalledWith(true)
})

it('the element that stands for the streamed sound has no source and never loads, but keeps its look', () => {
  render(<AudioProvider />)
  const audio = document.querySelector<HTMLAudioElement>('audio[data-pgmnt-startup-audio="1"]')!
  expect(audio.querySelectorAll('source')).toHaveLength(0)
  expect([audio.getAttribute('src'), audio.getAttribute('aria-hidden'), audio.style.display]).toEqual([null, 'true', 'none'])
  expect([audio.preload, audio.loop, audio.volume]).toEqual(['auto', true, 0.7])
  expect(HTMLMediaElement.prototype.load).not.toHaveBeenCalled()
})

it('playAudio plays the stream once with the mute state; a refusal is logged and may be asked again', async () => {
  localStorage.setItem(STARTUP_SOUND_STORAGE_KEY, 'false')
  const debug = vi.spyOn(console, 'debug').mockImplementation(() => {})
  const { result } = renderHook(() => useAudio(), { wrapper })
  const refusal = new Error('The start-up sound cannot be read: not a RIFF WAVE file')
  stream().play.mockRejectedValueOnce(refusal)
  await expect(result.current.playAudio()).rejects.toBe(refusal)
  expect(debug).toHaveBeenCalledWith('[AudioContext] Audio play failed (expected in some browsers):', refusal)

  await act(() => result.current.playAudio())
  await act(() => result.current.playAudio())
  expect(stream().play.mock.calls).toEqual([[true], [true]])
})

it('the mute button mutes and pauses the stream; unmuting resumes it only once it had been heard', async () => {
  let audio: ReturnType<typeof useAudio> | null = null
  function Probe() {
    audio = useAudio()
    return null
  }
  const view = render(
    <AudioProvider>
      <Probe />
      <MuteButton />
    </AudioProvider>,
  )
  const button = view.getByRole('button')
  const click = () => act(() => fireEvent.click(button))

  // Not heard yet: unmuting changes the gain but starts nothing.
  click()
  expect([stream().setMuted.mock.calls.at(-1), stream().pause.mock.calls.length]).toEqual([[true], 1])
  click()
  expect([stream().setMuted.mock.calls.at(-1), stream().resume.mock.calls.length]).toEqual([[false], 0])

  await act(() => audio!.playAudio())
  stream().started = true
  click()
  expect([document.querySelector('audio')?.muted, stream().paused]).toEqual([true, true])
  click()
  expect(stream().resume).toHaveBeenCalledTimes(1)
  expect([document.querySelector('audio')?.muted, localStorage.getItem(STARTUP_SOUND_STORAGE_KEY)]).toEqual([false, 'true'])
})
