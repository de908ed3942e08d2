// Hosts the start-up screens and the about dialog above the main view, in their stacking order.

import type { SupportedLanguage } from '../../foundation/i18n/config'
import {
  LanguageSelectionDialog,
  LaunchAnimation,
  MuteButton,
  SplashScreen,
  StartScreen,
  type LaunchAnimationError,
} from '../startup'
import { AboutDialog } from './AboutDialog'

export interface AppDialogsProps {
  isLoading: boolean
  showLaunchAnimation: boolean
  showLanguageDialog: boolean
  aboutOpen: boolean
  showStartScreen: boolean
  onSplashComplete: () => void
  onLaunchAnimationComplete: () => void
  onLaunchAnimationError?: (error: LaunchAnimationError) => void
  onLanguageSelected: (code: SupportedLanguage) => void
  onAboutClose: () => void
  onNewTemplate: () => void
  onOpenTemplate: () => void
  onBrowsePresets: () => void
  onAbout: () => void
  onStartScreenDismiss: () => void
}

export function AppDialogs({
  isLoading,
  showLaunchAnimation,
  showLanguageDialog,
  aboutOpen,
  showStartScreen,
  onSplashComplete,
  onLaunchAnimationComplete,
  onLaunchAnimationError,
  onLanguageSelected,
  onAboutClose,
  onNewTemplate,
  onOpenTemplate,
  onBrowsePresets,
  onAbout,
  onStartScreenDismiss,
}: AppDialogsProps) {
  return (
    <>
      <SplashScreen isVisible={isLoading} onComplete={onSplashComplete} />
      {isLoading || showLaunchAnimation || showLanguageDialog ? <MuteButton /> : null}
      <LaunchAnimation
        isVisible={showLaunchAnimation}
        onComplete={onLaunchAnimationComplete}
        onVideoError={onLaunchAnimationError}
      />
      <LanguageSelectionDialog isVisible={showLanguageDialog} onLanguageSelected={onLanguageSelected} />
      <AboutDialog open={aboutOpen} onClose={onAboutClose} />
      <StartScreen
        isVisible={showStartScreen}
        onNewTemplate={onNewTemplate}
        onOpenTemplate={onOpenTemplate}
        onBrowsePresets={onBrowsePresets}
        onAbout={onAbout}
        onDismiss={onStartScreenDismiss}
      />
    </>
  )
}
