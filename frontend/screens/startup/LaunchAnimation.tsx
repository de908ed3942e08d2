// The muted intro video between the splash and the language choice. It never holds up start-up:
// slow machines skip it, a failing video ends it soon after, and a cap ends it in any case.

import { useCallback, useEffect, useRef, useState, type SyntheticEvent } from 'react'
import { shouldOptimizeVideo } from '../../foundation/platform'
import { isDeskhostEnvironment } from '../../foundation/readiness'
import {
  ERROR_FALLBACK_DELAY,
  FADE_OUT_DURATION,
  FADE_REMAINING_SECONDS,
  FRAME_LAG_THRESHOLD_MS,
  INTRO_FADE_MS,
  INTRO_VIDEO_SRC,
  LAG_COUNT_THRESHOLD,
  LAG_WARMUP_MS,
  MAX_ANIMATION_DURATION,
  OPTIMIZE_DECISION_TIMEOUT,
  PERFORMANCE_SKIP_EARLY_SECONDS,
  SKIP_DELAY_MS,
} from './constants'
import { fetchMediaObjectUrl, needsBlobMedia } from './mediaSource'
import './startup.css'

export type LaunchAnimationError =
  | { reason: 'media-error'; event: Event; mediaError: MediaError | null }
  | { reason: 'playback-error'; error: unknown }

export interface LaunchAnimationProps {
  isVisible: boolean
  onComplete: () => void
  onVideoError?: (error: LaunchAnimationError) => void
}

type Decision = 'pending' | 'play' | 'skip'

const MEDIA_ERROR_TEXTS: Record<number, string> = {
  1: 'MEDIA_ERR_ABORTED - Video loading aborted',
  2: 'MEDIA_ERR_NETWORK - Network error while loading video',
  3: 'MEDIA_ERR_DECODE - Video decoding error',
  4: 'MEDIA_ERR_SRC_NOT_SUPPORTED - Video format not supported or source not found',
}

/** The console wording of a media element's error. */
export function describeMediaError(error: Pick<MediaError, 'code' | 'message'> | null | undefined): string {
  if (!error) return 'Unknown media error'
  const code = MEDIA_ERROR_TEXTS[error.code] ?? `Code: ${error.code}`
  return `${code}, Message: ${error.message || 'Unknown error'}`
}

/** Whether the video's source is the intro already (the element reports it as an absolute URL). */
function holdsIntro(video: HTMLVideoElement, blobUrl: string | null): boolean {
  const source = video.currentSrc || video.getAttribute('src') || ''
  return source === INTRO_VIDEO_SRC || source.endsWith(INTRO_VIDEO_SRC) || (blobUrl !== null && source === blobUrl)
}

/**
 * False when the page was told not to judge the machine: automated test pages set this so that
 * the intro runs the same on a small or busy machine. Nothing in the application sets it.
 */
function judgesMachine(): boolean {
  return typeof window === 'undefined' || window.__PGMNT_INTRO_STEADY__ !== true
}

function isPlaying(video: HTMLVideoElement): boolean {
  return video.currentTime > 0 && !video.paused && !video.ended
}

export function LaunchAnimation({ isVisible, onComplete, onVideoError }: LaunchAnimationProps) {
  const [decision, setDecision] = useState<Decision>('pending')
  const [present, setPresent] = useState(isVisible)
  const [fading, setFading] = useState(false)
  const [failed, setFailed] = useState(false)
  const videoRef = useRef<HTMLVideoElement>(null)
  /** The intro's bytes as an object URL, where the webview needs one. */
  const blobUrlRef = useRef<string | null>(null)
  const onCompleteRef = useRef(onComplete)
  onCompleteRef.current = onComplete
  const onVideoErrorRef = useRef(onVideoError)
  onVideoErrorRef.current = onVideoError

  // One run of the visible intro: its timers, completion guard and lag monitor.
  const runRef = useRef({
    completed: false,
    capTimer: undefined as ReturnType<typeof setTimeout> | undefined,
    skipTimer: undefined as ReturnType<typeof setTimeout> | undefined,
    errorTimer: undefined as ReturnType<typeof setTimeout> | undefined,
    fadeTimer: undefined as ReturnType<typeof setTimeout> | undefined,
    armedAt: null as number | null,
    monitoring: false,
    lastUpdate: 0,
    lags: 0,
    fadeSet: false,
  })

  const clearTimers = useCallback(() => {
    const run = runRef.current
    clearTimeout(run.capTimer)
    clearTimeout(run.skipTimer)
    clearTimeout(run.errorTimer)
    clearTimeout(run.fadeTimer)
    run.capTimer = run.skipTimer = run.errorTimer = run.fadeTimer = undefined
  }, [])

  const complete = useCallback(() => {
    const run = runRef.current
    if (run.completed) return
    run.completed = true
    clearTimers()
    onCompleteRef.current()
  }, [clearTimers])

  const completeAfterError = useCallback(() => {
    const run = runRef.current
    if (run.completed) return
    setFailed(true)
    clearTimers()
    run.errorTimer = setTimeout(complete, ERROR_FALLBACK_DELAY)
  }, [clearTimers, complete])

  const releaseBlob = useCallback(() => {
    const url = blobUrlRef.current
    if (!url) return
    blobUrlRef.current = null
    const video = videoRef.current
    if (video && video.getAttribute('src') === url) video.removeAttribute('src')
    URL.revokeObjectURL(url)
  }, [])

  // Decided once, normally while the splash still shows; a late answer is ignored.
  useEffect(() => {
    let settled = false
    const settle = (next: Decision) => {
      if (settled) return
      settled = true
      clearTimeout(timer)
      setDecision(next)
    }
    if (!judgesMachine()) {
      setDecision('play')
      return
    }
    const timer = setTimeout(() => settle('play'), OPTIMIZE_DECISION_TIMEOUT)
    shouldOptimizeVideo().then(
      (skip) => settle(skip && !isDeskhostEnvironment() ? 'skip' : 'play'),
      () => settle('play'),
    )
    return () => {
      settled = true
      clearTimeout(timer)
    }
  }, [])

  useEffect(() => {
    if (isVisible) {
      setPresent(true)
      return
    }
    const video = videoRef.current
    if (video && !video.paused) video.pause()
    const timer = setTimeout(() => {
      setFading(false)
      setFailed(false)
      setPresent(false)
      releaseBlob()
    }, FADE_OUT_DURATION)
    return () => clearTimeout(timer)
  }, [isVisible, releaseBlob])

  useEffect(() => releaseBlob, [releaseBlob])

  useEffect(() => {
    if (!isVisible || decision === 'pending') return
    const run = runRef.current
    run.completed = false
    run.capTimer = setTimeout(complete, MAX_ANIMATION_DURATION)
    if (decision === 'skip') {
      run.skipTimer = setTimeout(complete, SKIP_DELAY_MS)
      return clearTimers
    }
    const video = videoRef.current
    if (!video || isPlaying(video)) return clearTimers

    run.armedAt = performance.now()
    run.monitoring = false
    run.lags = 0
    run.fadeSet = false
    video.muted = true
    let cancelled = false
    const start = () => {
      if (cancelled) return
      let played: Promise<void> | undefined
      try {
        played = video.play()
      } catch (error) {
        played = Promise.reject(error)
      }
      Promise.resolve(played).catch((error: unknown) => {
        if (runRef.current.completed) return
        onVideoErrorRef.current?.({ reason: 'playback-error', error })
        completeAfterError()
      })
    }
    const startWhenReady = () => {
      if (video.readyState >= 2) start()
      else video.addEventListener('canplay', start, { once: true })
    }
    if (holdsIntro(video, blobUrlRef.current)) {
      if (video.paused) video.currentTime = 0
      startWhenReady()
    } else if (needsBlobMedia()) {
      fetchMediaObjectUrl(INTRO_VIDEO_SRC, 'video/mp4').then(
        (url) => {
          if (cancelled) {
            URL.revokeObjectURL(url)
            return
          }
          blobUrlRef.current = url
          video.src = url
          video.load()
          startWhenReady()
        },
        (error: unknown) => {
          if (cancelled || runRef.current.completed) return
          onVideoErrorRef.current?.({ reason: 'playback-error', error })
          completeAfterError()
        },
      )
    } else {
      video.src = INTRO_VIDEO_SRC
      video.load()
      startWhenReady()
    }
    return () => {
      cancelled = true
      video.removeEventListener('canplay', start)
      clearTimers()
    }
  }, [isVisible, decision, complete, completeAfterError, clearTimers])

  const onTimeUpdate = (event: SyntheticEvent<HTMLVideoElement>) => {
    const video = event.currentTarget
    const run = runRef.current
    if (run.completed) return
    if (!run.fadeSet && Number.isFinite(video.duration) && video.duration - video.currentTime <= FADE_REMAINING_SECONDS) {
      run.fadeSet = true
      setFading(true)
      // The screen is black once the fade is over: a video that stalls before its end must not
      // keep it so.
      run.fadeTimer = setTimeout(complete, INTRO_FADE_MS)
    }
    if (!judgesMachine()) return
    const now = performance.now()
    if (!run.monitoring) {
      if (run.armedAt !== null && now - run.armedAt >= LAG_WARMUP_MS && video.readyState >= 2) {
        run.monitoring = true
        run.lastUpdate = now
      }
      return
    }
    const gap = now - run.lastUpdate
    run.lastUpdate = now
    if (gap <= FRAME_LAG_THRESHOLD_MS) return
    run.lags += 1
    if (run.lags >= LAG_COUNT_THRESHOLD && video.currentTime < PERFORMANCE_SKIP_EARLY_SECONDS) complete()
  }

  // Waiting for data during the fade would leave a black screen until the cap.
  const onStall = () => {
    if (isVisible && runRef.current.fadeSet) complete()
  }

  const onError = (event: SyntheticEvent<HTMLVideoElement>) => {
    const video = event.currentTarget
    // An element without a source yet reports nothing worth acting on.
    if (!video.getAttribute('src') || runRef.current.completed) return
    const mediaError = video.error
    console.error('[LaunchAnimation] Media error:', {
      errorMessage: describeMediaError(mediaError),
      videoSrc: video.src,
      videoCurrentSrc: video.currentSrc,
      videoNetworkState: video.networkState,
      videoReadyState: video.readyState,
      isDeskhost: isDeskhostEnvironment(),
      errorDetails: mediaError ? { code: mediaError.code, message: mediaError.message } : null,
      event: event.nativeEvent,
    })
    onVideoErrorRef.current?.({ reason: 'media-error', event: event.nativeEvent, mediaError })
    completeAfterError()
  }

  const classes = ['launch-animation']
  if (isVisible) classes.push('visible')
  else if (present) classes.push('fading-out')
  if (fading) classes.push('is-fading')
  if (failed) classes.push('has-error')

  return (
    <div className={classes.join(' ')} data-testid="launch-animation" aria-hidden="true" data-decision={decision}>
      <video
        ref={videoRef}
        className="launch-animation__video"
        muted
        playsInline
        preload="auto"
        disablePictureInPicture
        onTimeUpdate={onTimeUpdate}
        onEnded={() => {
          if (isVisible) complete()
        }}
        onWaiting={onStall}
        onStalled={onStall}
        onError={onError}
      />
      <div className="launch-animation__overlay" />
    </div>
  )
}
