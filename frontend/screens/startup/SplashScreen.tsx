// The first start-up screen: logo, a progress bar that fills over 3.78 s with playful status
// lines, and the start of the start-up sound.

import { useEffect, useReducer, useRef, useState } from 'react'
import english from '../../foundation/locales/en/translation.json'
import { LogoMark } from '../header/LogoMark'
import { AnimatedBackdrop } from './AnimatedBackdrop'
import { useAudio } from './AudioContext'
import {
  SPLASH_COMPLETE_DELAY_MS,
  SPLASH_SAFEGUARD_MS,
  SPLASH_TICKS,
  SPLASH_TICK_MS,
  getStatusText,
  prefersReducedMotion,
} from './constants'
import './startup.css'

/** How long the fade-out stays on screen before the splash leaves the page. */
const SPLASH_FADE_MS = 400
/** The splash's fade-in (startup.css, `splash-in`): the sound comes in as it ends. */
const SPLASH_FADE_IN_MS = 400

export const SPLASH_EDITION_TITLE = 'Letter Template Designer'
const SPLASH_TAGLINE = english.splashScreen.tagline

export interface SplashScreenProps {
  isVisible: boolean
  onComplete: () => void
}

export function SplashScreen({ isVisible, onComplete }: SplashScreenProps) {
  const { playAudio, primeAudio } = useAudio()
  const [progress, setProgress] = useState(0)
  const [present, setPresent] = useState(isVisible)
  const [, rerender] = useReducer((n: number) => n + 1, 0)
  const rootRef = useRef<HTMLDivElement>(null)
  const onCompleteRef = useRef(onComplete)
  onCompleteRef.current = onComplete
  const soundStartedRef = useRef(false)

  useEffect(() => {
    if (isVisible) {
      setPresent(true)
      return
    }
    const timer = setTimeout(() => setPresent(false), SPLASH_FADE_MS)
    return () => clearTimeout(timer)
  }, [isVisible])

  // The ticker, its completion and the safeguard; leaving visibility drops them all.
  useEffect(() => {
    if (!isVisible) return
    let completed = false
    let ticks = 0
    let tickTimer: ReturnType<typeof setTimeout> | undefined
    let doneTimer: ReturnType<typeof setTimeout> | undefined
    const complete = () => {
      if (completed) return
      completed = true
      clearTimeout(tickTimer)
      clearTimeout(doneTimer)
      clearTimeout(safeguard)
      onCompleteRef.current()
    }
    // Each tick is aimed at its own moment from the start, so late timers do not add up
    // (timers also take whole milliseconds, which would make 100 ticks of 37.8 ms last 3.7 s).
    const startedAt = Date.now()
    const scheduleTick = () => {
      const due = startedAt + Math.round((ticks + 1) * SPLASH_TICK_MS)
      tickTimer = setTimeout(() => {
        ticks += 1
        setProgress(Math.min(ticks, 100))
        if (ticks >= SPLASH_TICKS) doneTimer = setTimeout(complete, SPLASH_COMPLETE_DELAY_MS)
        else scheduleTick()
      }, Math.max(0, due - Date.now()))
    }
    setProgress(0)
    scheduleTick()
    const safeguard = setTimeout(() => {
      if (completed) return
      console.warn('[SplashScreen] Safeguard: Calling onComplete after maximum wait time')
      complete()
    }, SPLASH_SAFEGUARD_MS)
    return () => {
      completed = true
      clearTimeout(tickTimer)
      clearTimeout(doneTimer)
      clearTimeout(safeguard)
    }
  }, [isVisible])

  useEffect(() => {
    if (!isVisible || soundStartedRef.current || prefersReducedMotion()) return
    soundStartedRef.current = true
    // The sound comes in with the splash's texts, as its fade-in ends. Its output is opened once
    // the splash's first frame is on screen (the webview asks for the frame after it only when that
    // one has been shown): opening it holds the page a while, which before that frame would hold
    // the frame up.
    const root = rootRef.current
    let timer: ReturnType<typeof setTimeout> | undefined
    let started = false
    const start = () => {
      if (started) return
      started = true
      clearTimeout(timer)
      root?.removeEventListener('animationend', onFadedIn)
      playAudio().catch((error: unknown) => {
        console.debug('[SplashScreen] Startup sound play failed (expected in some browsers):', error)
      })
    }
    const onFadedIn = (event: AnimationEvent) => {
      if (event.target === root && event.animationName === 'splash-in') start()
    }
    root?.addEventListener('animationend', onFadedIn)
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        primeAudio()
        // Where the fade-in does not run (motion turned down in the performance settings).
        if (!started) timer = setTimeout(start, SPLASH_FADE_IN_MS)
      })
    })
    return () => {
      cancelAnimationFrame(frame)
      clearTimeout(timer)
      started = true
      root?.removeEventListener('animationend', onFadedIn)
      // A remount of the same splash (development double effects) may start it again.
      soundStartedRef.current = false
    }
  }, [isVisible, playAudio, primeAudio])

  // Some webviews drop a fixed layer's paint when leaving or entering full screen.
  useEffect(() => {
    if (!isVisible) return
    let frame = 0
    const onResize = () => rerender()
    const onFullscreen = () => {
      rerender()
      cancelAnimationFrame(frame)
      frame = requestAnimationFrame(() => {
        const root = rootRef.current
        if (!root) return
        root.style.display = 'flex'
        root.style.opacity = '1'
      })
    }
    window.addEventListener('resize', onResize)
    document.addEventListener('fullscreenchange', onFullscreen)
    document.addEventListener('webkitfullscreenchange', onFullscreen)
    return () => {
      cancelAnimationFrame(frame)
      window.removeEventListener('resize', onResize)
      document.removeEventListener('fullscreenchange', onFullscreen)
      document.removeEventListener('webkitfullscreenchange', onFullscreen)
    }
  }, [isVisible])

  if (!isVisible && !present) return null

  const percent = Math.round(progress)
  const status = getStatusText(progress)

  return (
    <div
      ref={rootRef}
      className={`splash-screen ${isVisible ? 'visible' : 'fading-out'}`}
      data-testid="splash-screen"
      lang="en"
      dir="ltr"
    >
      <AnimatedBackdrop className="splash-screen__backdrop" play={isVisible} />
      <div className="splash-shell">
        <div className="splash-shell__inner">
          <div className="splash-logotype">
            <div className="splash-logotype__mark">
              <span className="splash-logotype__halo" aria-hidden="true" />
              <LogoMark size="large" className="splash-logotype__logo" />
            </div>
            <div className="splash-logotype__copy">
              <p className="splash-eyebrow">Pagemint</p>
              <h1 className="splash-title">{SPLASH_EDITION_TITLE}</h1>
              <p className="splash-tagline">{SPLASH_TAGLINE}</p>
            </div>
          </div>
          <div className="loading-panel">
            <div className="loading-panel__row">
              <span className="loading-panel__status" role="status">
                {status}
              </span>
              <span className="loading-panel__percent">{percent}%</span>
            </div>
            <div
              className="loading-panel__bar"
              role="progressbar"
              aria-label="Loading"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent}
            >
              <div className="loading-panel__bar-fill" style={{ transform: `scaleX(${progress / 100})` }} />
            </div>
          </div>
        </div>
      </div>
    </div>
  )
}
