import { act, cleanup, render, renderHook } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AudioProvider, resetSharedAudioForTesting, useAudio } from './AudioContext'
import { STARTUP_SOUND_STORAGE_KEY } from './constants'

const wrapper = ({ children }: { children?: ReactNode }) => <AudioProvider>{children}</AudioProvider>

function startupAudio(): HTMLAudioElement {
  const audio = document.querySelector<HTMLAudioElement>('audio[data-pgmnt-startup-audio="1"]')
  if (!audio) throw new Error('no start-up audio element')
  return audio
}

/** Media state that jsdom does not keep itself. */
function fakeMedia(audio: HTMLAudioElement, state: { currentTime: number; paused: boolean }) {
  Object.defineProperty(audio, 'currentTime', { configurable: true, get: () => state.currentTime, set: () => {} })
  Object.defineProperty(audio, 'paused', { configurable: true, get: () => state.paused })
}

let play: ReturnType<typeof vi.spyOn>
let pause: ReturnType<typeof vi.spyOn>

beforeEach(() => {
  localStorage.clear()
  play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined)
  pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {})
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {})
})

afterEach(() => {
  cleanup()
  resetSharedAudioForTesting()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('the shared start-up audio element', () => {
  it('is made once, hidden, looping at volume 0.7 with one typed source, and adopted by a later mount', () => {
    const first = render(<AudioProvider />)
    const audio = startupAudio()
    expect(audio.parentElement).toBe(document.body)
    expect(audio.getAttribute('aria-hidden')).toBe('true')
    expect(audio.style.display).toBe('none')
    expect([audio.preload, audio.loop, audio.volume]).toEqual(['auto', true, 0.7])
    expect(Array.from(audio.querySelectorAll('source'), (s) => [s.getAttribute('src'), s.type])).toEqual([
      ['/sounds/startup-splash.wav', 'audio/wav'],
    ])
    first.unmount()
    expect(pause).toHaveBeenCalled()

    audio.muted = true
    const { result } = renderHook(() => useAudio(), { wrapper })
    expect(document.querySelectorAll('audio[data-pgmnt-startup-audio]')).toHaveLength(1)
    expect(result.current.getAudio()).toBe(audio)
    expect(audio.muted).toBe(false)
  })

  it('outside the provider useAudio refuses', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(() => renderHook(() => useAudio())).toThrow('useAudio must be used within an AudioProvider')
  })
})

describe('the stored sound setting', () => {
  it.each`
    stored       | muted
    ${null}      | ${false}
    ${'true'}    | ${false}
    ${'false'}   | ${true}
    ${'FALSE'}   | ${false}
    ${'garbage'} | ${false}
  `('stored $stored starts muted $muted', ({ stored, muted }) => {
    if (stored !== null) localStorage.setItem(STARTUP_SOUND_STORAGE_KEY, stored)
    const { result } = renderHook(() => useAudio(), { wrapper })
    expect(result.current.isMuted).toBe(muted)
  })

  it('muting stores "false", mutes and pauses; unmuting stores "true" and resumes only a started sound', () => {
    const { result } = renderHook(() => useAudio(), { wrapper })
    const audio = startupAudio()
    const media = { currentTime: 0, paused: true }
    fakeMedia(audio, media)

    act(() => result.current.toggleMute())
    expect([result.current.isMuted, audio.muted, localStorage.getItem(STARTUP_SOUND_STORAGE_KEY)]).toEqual([
      true,
      true,
      'false',
    ])
    expect(pause).toHaveBeenCalledTimes(1)

    act(() => result.current.setMuted(false))
    expect([audio.muted, localStorage.getItem(STARTUP_SOUND_STORAGE_KEY)]).toEqual([false, 'true'])
    expect(play).not.toHaveBeenCalled() // never started: nothing to resume

    media.currentTime = 2.5
    act(() => result.current.setMuted(true))
    act(() => result.current.setMuted(false))
    expect(play).toHaveBeenCalledTimes(1)
  })
})

describe('playAudio', () => {
  it('plays once with the current mute state; later calls resolve without playing again', async () => {
    localStorage.setItem(STARTUP_SOUND_STORAGE_KEY, 'false')
    const { result } = renderHook(() => useAudio(), { wrapper })
    await act(() => result.current.playAudio())
    await act(() => result.current.playAudio())
    expect(play).toHaveBeenCalledTimes(1)
    expect(startupAudio().muted).toBe(true)
  })

  it('an element already playing is only marked as requested', async () => {
    const { result } = renderHook(() => useAudio(), { wrapper })
    fakeMedia(startupAudio(), { currentTime: 1, paused: false })
    await act(() => result.current.playAudio())
    expect(play).not.toHaveBeenCalled()
  })

  it.each`
    wakeUp                  | attempts
    ${'canplay'}            | ${2}
    ${'the 3000 ms timer'}  | ${2}
  `('a refused play is tried once more at $wakeUp', async ({ wakeUp }) => {
    vi.useFakeTimers()
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {})
    const refusal = new DOMException('no gesture', 'NotAllowedError')
    play.mockRejectedValueOnce(refusal).mockResolvedValueOnce(undefined)
    const { result } = renderHook(() => useAudio(), { wrapper })
    const audio = startupAudio()
    let settled = 'pending'
    void result.current.playAudio().then(() => (settled = 'resolved'))
    await act(async () => {})
    expect(debug).toHaveBeenCalledWith('[AudioContext] Audio play failed (expected in some browsers):', refusal)
    await act(async () => {
      if (wakeUp === 'canplay') audio.dispatchEvent(new Event('canplay'))
      else await vi.advanceTimersByTimeAsync(3000)
    })
    expect([settled, play.mock.calls.length]).toEqual(['resolved', 2])
    // Requested now: a further call does not play again.
    await act(() => result.current.playAudio())
    expect(play).toHaveBeenCalledTimes(2)
  })

  it('a refused play followed by a media error rejects with that error and may be asked again', async () => {
    vi.spyOn(console, 'debug').mockImplementation(() => {})
    play.mockRejectedValueOnce(new Error('refused'))
    const { result } = renderHook(() => useAudio(), { wrapper })
    const audio = startupAudio()
    const outcome = result.current.playAudio().then(
      () => 'resolved',
      (reason: unknown) => reason,
    )
    await act(async () => {})
    const error = new Event('error')
    audio.dispatchEvent(error)
    expect(await outcome).toBe(error)
    await act(() => result.current.playAudio())
    expect(play).toHaveBeenCalledTimes(2)
  })
})
