export { Header, useShellDetection, type HeaderProps } from './Header'
export { HistoryButton, type HistoryButtonProps } from './HistoryButton'
export { LanguageSwitcher, LANGUAGE_FLAGS } from './LanguageSwitcher'
export { LogoMark, pgmntLogo, type LogoMarkProps } from './LogoMark'
export { PerformanceModeToggle } from './PerformanceModeToggle'
export { PresetSelector, type PresetSelectorProps } from './PresetSelector'
export { SoundToggle, type SoundToggleProps } from './SoundToggle'
export { ThemeToggle } from './ThemeToggle'
export { useTheme, resolveTheme, type ThemeState } from './useTheme'
export {
  usePerformanceMode,
  detectDeskhostLowEndArmLinux,
  resolveMotion,
  type PerformanceModeState,
} from './performance'
export { isRTL, getRTLIconClass } from './rtl'
export {
  DONATION_WIDGET,
  DONATION_URL,
  DONATION_PAGE_BASE,
  getDonationUrl,
  resolveDonationUrl,
  openDonationPage,
} from './donation'
export * from './settings'
