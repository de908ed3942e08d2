// The user's settings in the webview's local storage: what is written, how it reads back.
// Stored values are the user's choice; the resolved theme and motion are never stored.

import { STARTUP_SOUND_FORMATS, STARTUP_SOUND_STORAGE_KEY } from '../startup/constants'

export { STARTUP_SOUND_FORMATS, STARTUP_SOUND_STORAGE_KEY }

export const THEME_STORAGE_KEY = 'pagemint-theme-preference'
export const PERFORMANCE_STORAGE_KEY = 'pagemint-performance-preference'
export const SIDEBAR_WIDTH_STORAGE_KEY = 'pagemint-sidebar-widths'

export type ThemePreference = 'light' | 'dark' | 'auto'
export type ResolvedTheme = 'light' | 'dark'
export type PerformancePreference = 'auto' | 'on' | 'off'
export type ResolvedMotion = 'reduce' | 'full'

export const THEME_PREFERENCES: readonly ThemePreference[] = ['light', 'auto', 'dark']
export const PERFORMANCE_PREFERENCES: readonly PerformancePreference[] = ['auto', 'on', 'off']

export const MIN_SIDEBAR_WIDTH = 150
export const MAX_SIDEBAR_WIDTH = 500
export const DEFAULT_SIDEBAR_WIDTH = 250

export interface SidebarWidths {
  left: number
  right: number
}

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key)
  } catch {
    return null
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value)
  } catch {
    // Storage may be full or refused; the setting then lasts only this session.
  }
}

export function readThemePreference(): ThemePreference {
  const value = read(THEME_STORAGE_KEY)
  return value === 'light' || value === 'dark' || value === 'auto' ? value : 'auto'
}

export function storeThemePreference(preference: ThemePreference): void {
  write(THEME_STORAGE_KEY, preference)
}

export function readPerformancePreference(): PerformancePreference {
  const value = read(PERFORMANCE_STORAGE_KEY)
  return value === 'auto' || value === 'on' || value === 'off' ? value : 'auto'
}

export function storePerformancePreference(preference: PerformancePreference): void {
  write(PERFORMANCE_STORAGE_KEY, preference)
}

/** False only when the setting holds "false"; absent or anything else means sound on. */
export function isStartupSoundEnabled(): boolean {
  return read(STARTUP_SOUND_STORAGE_KEY) !== 'false'
}

export function setStartupSoundEnabled(enabled: boolean): void {
  write(STARTUP_SOUND_STORAGE_KEY, enabled ? 'true' : 'false')
}

/** False when the system asks for reduced motion. */
export function shouldPlayStartupSound(): boolean {
  try {
    return !(typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches)
  } catch {
    return true
  }
}

export function getStartupSoundPaths(): readonly string[] {
  return STARTUP_SOUND_FORMATS
}

/** A width limited to 150..500 pixels; anything that is not a finite number gives 250. */
export function clampSidebarWidth(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return DEFAULT_SIDEBAR_WIDTH
  return Math.max(MIN_SIDEBAR_WIDTH, Math.min(value, MAX_SIDEBAR_WIDTH))
}

export function readSidebarWidths(): SidebarWidths {
  const text = read(SIDEBAR_WIDTH_STORAGE_KEY)
  if (text === null) return { left: DEFAULT_SIDEBAR_WIDTH, right: DEFAULT_SIDEBAR_WIDTH }
  try {
    const parsed: unknown = JSON.parse(text)
    const record = typeof parsed === 'object' && parsed !== null ? (parsed as Record<string, unknown>) : {}
    return { left: clampSidebarWidth(record.left), right: clampSidebarWidth(record.right) }
  } catch {
    return { left: DEFAULT_SIDEBAR_WIDTH, right: DEFAULT_SIDEBAR_WIDTH }
  }
}

/** Writes both widths at once; failures are ignored. */
export function storeSidebarWidths(widths: SidebarWidths): void {
  write(SIDEBAR_WIDTH_STORAGE_KEY, JSON.stringify({ left: widths.left, right: widths.right }))
}
