// The start-up sound: one hidden, looping audio element per page, shared by every mount of the
// application, and the mute state that the splash, the mute button and the header use. In the
// desktop webview, whose media player cannot read the app's own scheme, the element only stands
// for the sound: the sound itself streams through Web Audio from the first bytes of its file.

import {
  createContext,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react'
import {
  STARTUP_AUDIO_ATTRIBUTE,
  STARTUP_AUDIO_VOLUME,
  STARTUP_SOUND_FORMATS,
  STARTUP_SOUND_SAMPLE_RATE,
  STARTUP_SOUND_STORAGE_KEY,
  getAudioSourceType,
} from './constants'
import { fetchMediaObjectUrl, needsBlobMedia } from './mediaSource'
import { StreamedSound, canStreamSound, type SoundState } from './streamedSound'

export interface AudioContextValue {
  /** Adopts `element` as the start-up sound and applies the mute state to it. */
  registerAudio: (element: HTMLAudioElement) => void
  unregisterAudio: () => void
  getAudio: () => HTMLAudioElement | null
  /** Starts the sound; rejects when there is no element or the browser refuses for good. */
  playAudio: () => Promise<void>
  /** Opens the sound's output without playing, so a later `playAudio` is heard at once. */
  primeAudio: () => void
  isMuted: boolean
  toggleMute: () => void
  setMuted: (muted: boolean) => void
}

export const AudioContext = createContext<AudioContextValue | null>(null)
AudioContext.displayName = 'AudioContext'

/** Retry window after a refused first play. */
const PLAY_RETRY_MS = 3000

/** The element this page made; it outlives remounts of the provider. */
let sharedAudio: HTMLAudioElement | null = null
/** Sources still waiting for their blob URLs: until then the element cannot play at all. */
let blobsPending = 0
/** The streamed sound behind the shared element, where the element cannot play it itself. */
let sharedStream: StreamedSound | null = null

/** The element's attribute that tells how the streamed sound is doing. */
export const STARTUP_SOUND_STATE_ATTRIBUTE = 'data-pgmnt-sound-state'

// Only fetched and cut here: the audio output opens when the sound is first played. Opening it
// holds the page's thread for a quarter of a second and more, which before the splash's first
// frame would hold that frame up.
function streamFor(audio: HTMLAudioElement): StreamedSound {
  const path = STARTUP_SOUND_FORMATS[0] ?? ''
  const stream = new StreamedSound(path, {
    volume: STARTUP_AUDIO_VOLUME,
    sampleRate: STARTUP_SOUND_SAMPLE_RATE,
    onStateChange: (state: SoundState) => audio.setAttribute(STARTUP_SOUND_STATE_ATTRIBUTE, state),
  })
  stream.prefetch()
  return stream
}

/** The stream that plays for `audio`, if it is the page's shared element. */
function streamOf(audio: HTMLAudioElement | null): StreamedSound | null {
  return audio !== null && audio === sharedAudio ? sharedStream : null
}

function readStoredMuted(): boolean {
  try {
    return window.localStorage.getItem(STARTUP_SOUND_STORAGE_KEY) === 'false'
  } catch {
    return false
  }
}

function storeSoundEnabled(enabled: boolean): void {
  try {
    window.localStorage.setItem(STARTUP_SOUND_STORAGE_KEY, enabled ? 'true' : 'false')
  } catch {
    // Storage may be unavailable (private mode, quota); the setting then lasts this session.
  }
}

/** The shared element; `withSources` false leaves it without sources, for a streamed sound. */
function createStartupAudio(withSources: boolean): HTMLAudioElement {
  const audio = document.createElement('audio')
  audio.setAttribute(STARTUP_AUDIO_ATTRIBUTE, '1')
  audio.setAttribute('aria-hidden', 'true')
  audio.style.display = 'none'
  audio.preload = 'auto'
  audio.loop = true
  audio.volume = STARTUP_AUDIO_VOLUME
  if (!withSources) return audio
  for (const path of STARTUP_SOUND_FORMATS) {
    const source = document.createElement('source')
    source.src = path
    source.type = getAudioSourceType(path)
    audio.append(source)
  }
  return audio
}

/**
 * Points each source at a blob URL of its bytes. The URLs live as long as the shared element,
 * which stays for the page's life.
 */
function loadSourcesAsBlobs(audio: HTMLAudioElement): void {
  for (const source of Array.from(audio.querySelectorAll('source'))) {
    const path = source.getAttribute('src') ?? ''
    blobsPending += 1
    const settled = () => {
      blobsPending = Math.max(0, blobsPending - 1)
    }
    fetchMediaObjectUrl(path, source.type).then(
      (url) => {
        settled()
        source.src = url
        try {
          audio.load()
        } catch {
          // Loading starts on the first play instead.
        }
      },
      (error: unknown) => {
        settled()
        console.debug('[AudioContext] Failed to load the start-up sound:', error)
      },
    )
  }
}

/** Makes the page's shared element and starts loading its sound. */
function createSharedAudio(): HTMLAudioElement {
  // Where the element cannot read the app's scheme and the sound streams instead, the element
  // gets no source: it would only start a media player that fails to read it.
  const blobs = needsBlobMedia()
  const streamed = blobs && canStreamSound()
  const audio = createStartupAudio(!streamed)
  document.body.append(audio)
  sharedAudio = audio
  if (streamed) {
    sharedStream = streamFor(audio)
  } else {
    try {
      audio.load()
    } catch {
      // Loading starts on the first play instead.
    }
    if (blobs) loadSourcesAsBlobs(audio)
  }
  return audio
}

/**
 * Makes the shared element as the page starts, before the application's module has arrived,
 * and starts fetching the sound: its first seconds are then in when the splash asks for it.
 * The provider adopts the element when it mounts; the output opens when the splash plays it.
 */
export function prepareStartupAudio(): void {
  if (sharedAudio || document.querySelector(`audio[${STARTUP_AUDIO_ATTRIBUTE}="1"]`)) return
  createSharedAudio()
}

function hasStarted(audio: HTMLAudioElement): boolean {
  return audio.currentTime > 0
}

/** `play()` as a promise, also where it returns nothing. */
function startPlayback(audio: HTMLAudioElement): Promise<void> {
  try {
    return Promise.resolve(audio.play())
  } catch (error) {
    return Promise.reject(error)
  }
}

export function AudioProvider({ children }: { children?: ReactNode }) {
  const [isMuted, setIsMuted] = useState(readStoredMuted)
  const mutedRef = useRef(isMuted)
  const adoptedRef = useRef<HTMLAudioElement | null>(null)
  const requestedRef = useRef(false)

  const current = useCallback(() => adoptedRef.current ?? sharedAudio, [])

  // Before the first paint, so the splash can start the sound in its first effect.
  useLayoutEffect(() => {
    const existing = document.querySelector<HTMLAudioElement>(`audio[${STARTUP_AUDIO_ATTRIBUTE}="1"]`)
    if (existing) {
      adoptedRef.current = existing
      existing.muted = mutedRef.current
    } else {
      createSharedAudio()
    }
    return () => {
      const audio = adoptedRef.current ?? sharedAudio
      requestedRef.current = false
      streamOf(audio)?.pause()
      try {
        audio?.pause()
      } catch (error) {
        console.debug('[AudioContext] Failed to pause audio (expected in test env):', error)
      }
    }
  }, [])

  const registerAudio = useCallback((element: HTMLAudioElement) => {
    adoptedRef.current = element
    element.muted = mutedRef.current
  }, [])

  const unregisterAudio = useCallback(() => {}, [])

  const getAudio = useCallback(() => current(), [current])

  const primeAudio = useCallback(() => {
    streamOf(current())?.load()
  }, [current])

  const playAudio = useCallback((): Promise<void> => {
    const found = current()
    if (!found) {
      console.warn('[AudioContext]', 'No audio element available', '— playAudio() called but element not created yet')
      return Promise.reject(new Error('No audio element available'))
    }
    const audio: HTMLAudioElement = found
    if (requestedRef.current) return Promise.resolve()
    const stream = streamOf(audio)
    if (stream) {
      requestedRef.current = true
      audio.muted = mutedRef.current
      return stream.play(mutedRef.current).catch((error: unknown) => {
        requestedRef.current = false
        console.debug('[AudioContext] Audio play failed (expected in some browsers):', error)
        throw error
      })
    }
    if (hasStarted(audio) && !audio.paused) {
      requestedRef.current = true
      return Promise.resolve()
    }
    requestedRef.current = true
    audio.muted = mutedRef.current
    return startPlayback(audio).catch((error: unknown) => {
      requestedRef.current = false
      console.debug('[AudioContext] Audio play failed (expected in some browsers):', error)
      return new Promise<void>((resolve, reject) => {
        let timer: ReturnType<typeof setTimeout> | undefined
        const cleanup = () => {
          clearTimeout(timer)
          audio.removeEventListener('canplay', retry)
          audio.removeEventListener('error', fail)
        }
        function retry() {
          cleanup()
          audio.muted = mutedRef.current
          startPlayback(audio).then(
            () => {
              requestedRef.current = true
              resolve()
            },
            (failure: unknown) => {
              // The retry came before the sound's bytes did (a slow start): the sound starts
              // when it can, rather than never.
              if (blobsPending > 0 && audio.readyState < 2) {
                audio.addEventListener('canplay', retry)
                audio.addEventListener('error', fail)
                return
              }
              reject(failure)
            },
          )
        }
        function fail(event: Event) {
          cleanup()
          requestedRef.current = false
          reject(event)
        }
        audio.addEventListener('canplay', retry)
        audio.addEventListener('error', fail)
        timer = setTimeout(retry, PLAY_RETRY_MS)
      })
    })
  }, [current])

  const setMuted = useCallback(
    (muted: boolean) => {
      mutedRef.current = muted
      setIsMuted(muted)
      storeSoundEnabled(!muted)
      const audio = current()
      if (!audio) return
      const stream = streamOf(audio)
      if (stream) {
        audio.muted = muted
        stream.setMuted(muted)
        if (muted) stream.pause()
        else if (stream.started && stream.paused) stream.resume()
        return
      }
      if (muted) {
        audio.muted = true
        try {
          audio.pause()
        } catch (error) {
          console.debug('[AudioContext] Failed to pause audio (expected in test env):', error)
        }
        return
      }
      audio.muted = false
      if (hasStarted(audio) && audio.paused) {
        startPlayback(audio).catch((error: unknown) => {
          console.debug('[AudioContext] Audio play failed (expected in some browsers):', error)
        })
      }
    },
    [current],
  )

  const toggleMute = useCallback(() => setMuted(!mutedRef.current), [setMuted])

  const value = useMemo<AudioContextValue>(
    () => ({ registerAudio, unregisterAudio, getAudio, playAudio, primeAudio, isMuted, toggleMute, setMuted }),
    [registerAudio, unregisterAudio, getAudio, playAudio, primeAudio, isMuted, toggleMute, setMuted],
  )

  return <AudioContext.Provider value={value}>{children}</AudioContext.Provider>
}

export function useAudio(): AudioContextValue {
  const value = useContext(AudioContext)
  if (value === null) throw new Error('useAudio must be used within an AudioProvider')
  return value
}

/** Test hook: forget the page's shared element. */
export function resetSharedAudioForTesting(): void {
  sharedAudio?.remove()
  sharedAudio = null
  blobsPending = 0
  sharedStream = null
}
