// The start-up flags: splash, intro, language choice and start screen, in that order, then
// the main screen. The about dialog opens over whatever shows.

export interface StartupFlags {
  isLoading: boolean
  showLaunchAnimation: boolean
  showLanguageDialog: boolean
  showStartScreen: boolean
  aboutOpen: boolean
}

export type StartupAction =
  | { type: 'SPLASH_COMPLETE' }
  | { type: 'INTRO_COMPLETE' }
  | { type: 'LANGUAGE_CHOSEN' }
  | { type: 'START_SCREEN_DISMISSED' }
  | { type: 'ABOUT_OPENED' }
  | { type: 'ABOUT_CLOSED' }

export const STARTUP_BEGIN: StartupFlags = Object.freeze({
  isLoading: true,
  showLaunchAnimation: false,
  showLanguageDialog: false,
  showStartScreen: false,
  aboutOpen: false,
})

/** Each step ends only the step that shows, so a late or repeated completion changes nothing. */
export function startupReducer(state: StartupFlags, action: StartupAction): StartupFlags {
  switch (action.type) {
    case 'SPLASH_COMPLETE':
      return state.isLoading ? { ...state, isLoading: false, showLaunchAnimation: true } : state
    case 'INTRO_COMPLETE':
      return state.showLaunchAnimation ? { ...state, showLaunchAnimation: false, showLanguageDialog: true } : state
    case 'LANGUAGE_CHOSEN':
      return state.showLanguageDialog ? { ...state, showLanguageDialog: false, showStartScreen: true } : state
    case 'START_SCREEN_DISMISSED':
      return state.showStartScreen ? { ...state, showStartScreen: false } : state
    case 'ABOUT_OPENED':
      return state.aboutOpen ? state : { ...state, aboutOpen: true }
    case 'ABOUT_CLOSED':
      return state.aboutOpen ? { ...state, aboutOpen: false } : state
    default:
      return state
  }
}

export function isMainScreenVisible(flags: StartupFlags): boolean {
  return !flags.isLoading && !flags.showLaunchAnimation && !flags.showLanguageDialog && !flags.showStartScreen
}
