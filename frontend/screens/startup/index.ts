export { AudioContext, AudioProvider, useAudio, type AudioContextValue } from './AudioContext'
export { AnimatedBackdrop, type AnimatedBackdropProps } from './AnimatedBackdrop'
export { SplashScreen, type SplashScreenProps } from './SplashScreen'
export { LaunchAnimation, describeMediaError, type LaunchAnimationError, type LaunchAnimationProps } from './LaunchAnimation'
export { LanguageSelectionDialog, type LanguageSelectionDialogProps } from './LanguageSelectionDialog'
export { StartScreen, type StartScreenProps } from './StartScreen'
export { MuteButton } from './MuteButton'
export { animationData } from './splashAnimation'
export {
  STATUS_STEPS,
  STARTUP_SOUND_FORMATS,
  STARTUP_SOUND_STORAGE_KEY,
  FADE_OUT_DURATION,
  OPTIMIZE_DECISION_TIMEOUT,
  MAX_ANIMATION_DURATION,
  ERROR_FALLBACK_DELAY,
  FRAME_LAG_THRESHOLD_MS,
  LAG_COUNT_THRESHOLD,
  PERFORMANCE_SKIP_EARLY_SECONDS,
  getStatusText,
} from './constants'
