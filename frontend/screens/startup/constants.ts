// Fixed data of the start-up sequence: the splash's status lines, the sound's sources and the
// intro's timings.

/** Splash status lines by progress threshold, in percent, ascending. */
export const STATUS_STEPS: readonly { threshold: number; text: string }[] = [
  { threshold: 0, text: 'Teaching the canvas to behave' },
  { threshold: 15, text: 'Loading loading messages...' },
  { threshold: 30, text: 'Finishing my breakfast' },
  { threshold: 45, text: 'Loading another loading message...' },
  { threshold: 60, text: 'Compiling complicated code' },
  { threshold: 75, text: 'Almost finished!' },
  { threshold: 90, text: 'Welcome, friend!' },
]

/** The line of the highest threshold not above `progress` (percent). */
export function getStatusText(progress: number): string {
  let text = STATUS_STEPS[0]!.text
  for (const step of STATUS_STEPS) if (progress >= step.threshold) text = step.text
  return text
}

/** Splash timing: 100 ticks over 3780 ms, completion 300 ms after the last, a safeguard at 4780 ms. */
export const SPLASH_DURATION_MS = 3780
export const SPLASH_TICKS = 100
export const SPLASH_TICK_MS = SPLASH_DURATION_MS / SPLASH_TICKS
export const SPLASH_COMPLETE_DELAY_MS = 300
export const SPLASH_SAFEGUARD_MS = SPLASH_DURATION_MS + 1000

/** The start-up sound's files, one `<source>` each, in order of preference. */
export const STARTUP_SOUND_FORMATS: readonly string[] = ['/sounds/startup-splash.wav']
/** The start-up recording's sample rate, which its audio output is opened at. */
export const STARTUP_SOUND_SAMPLE_RATE = 48000

/** Where the start-up sound setting lives: "true" sound on, "false" muted. */
export const STARTUP_SOUND_STORAGE_KEY = 'pagemint-startup-sound-enabled-v2'

/** Marks the one shared start-up audio element of the page. */
export const STARTUP_AUDIO_ATTRIBUTE = 'data-pgmnt-startup-audio'
export const STARTUP_AUDIO_VOLUME = 0.7

/** The media type of an audio source by its extension. */
export function getAudioSourceType(path: string): string {
  const clean = path.split(/[?#]/, 1)[0]!.toLowerCase()
  if (clean.endsWith('.mp3')) return 'audio/mpeg'
  if (clean.endsWith('.wav')) return 'audio/wav'
  return 'audio/ogg'
}

export const INTRO_VIDEO_SRC = '/media/intro.mp4'
export const FADE_OUT_DURATION = 350
export const OPTIMIZE_DECISION_TIMEOUT = 2500
export const MAX_ANIMATION_DURATION = 60000
export const ERROR_FALLBACK_DELAY = 600
export const FRAME_LAG_THRESHOLD_MS = 100
export const LAG_COUNT_THRESHOLD = 12
export const PERFORMANCE_SKIP_EARLY_SECONDS = 4
/** How long after set-up the lag monitor waits before it counts. */
export const LAG_WARMUP_MS = 2500
/** The skip answer still completes the intro asynchronously, after this delay. */
export const SKIP_DELAY_MS = 100
/** The fade to black starts when at most this much of the video remains, in seconds. */
export const FADE_REMAINING_SECONDS = 1
/** The fade to black (its style sheet's transition) is over this long after it started. */
export const INTRO_FADE_MS = 1000

/** Whether the user's system asks for reduced motion. */
export function prefersReducedMotion(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches
  } catch {
    return false
  }
}
