import { useCallback, useLayoutEffect } from 'react'
import { useMediaQuery } from '../../foundation/mediaQuery'
import { createPreferenceStore, usePreference } from './preferenceStore'
import { readThemePreference, storeThemePreference, type ResolvedTheme, type ThemePreference } from './settings'

export const themeStore = createPreferenceStore<ThemePreference>(readThemePreference)

export function resolveTheme(preference: ThemePreference, systemPrefersDark: boolean): ResolvedTheme {
  if (preference === 'auto') return systemPrefersDark ? 'dark' : 'light'
  return preference
}

export interface ThemeState {
  preference: ThemePreference
  resolvedTheme: ResolvedTheme
  setPreference: (preference: ThemePreference) => void
}

/** The colour theme: the stored preference, the system's dark setting followed live, applied to the document. */
export function useTheme(): ThemeState {
  const preference = usePreference(themeStore)
  const systemDark = useMediaQuery('(prefers-color-scheme: dark)')
  const resolvedTheme = resolveTheme(preference, systemDark)

  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-theme', resolvedTheme)
    storeThemePreference(preference)
  }, [preference, resolvedTheme])

  const setPreference = useCallback((next: ThemePreference) => themeStore.set(next), [])
  return { preference, resolvedTheme, setPreference }
}
