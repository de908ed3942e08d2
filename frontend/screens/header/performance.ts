import { useCallback, useEffect, useLayoutEffect, useState } from 'react'
import { isDeskhostEnvironment, shellModuleLoaders, waitForDeskhostIPCCallable } from '../../foundation/readiness'
import { useMediaQuery } from '../../foundation/mediaQuery'
import { createPreferenceStore, usePreference } from './preferenceStore'
import {
  readPerformancePreference,
  storePerformancePreference,
  type PerformancePreference,
  type ResolvedMotion,
} from './settings'

export const performanceStore = createPreferenceStore<PerformancePreference>(readPerformancePreference)

const MAX_LOW_END_PROCESSORS = 6

async function readText(fn: (() => Promise<string> | string) | undefined): Promise<string> {
  if (typeof fn !== 'function') return ''
  const value = await fn()
  return typeof value === 'string' ? value.toLowerCase() : ''
}

function isArmArchitecture(arch: string): boolean {
  return arch === 'aarch64' || arch.startsWith('arm')
}

/**
 * True only inside the desktop shell on Linux on an ARM processor with 1 to 6 logical
 * processors; any failure answers false.
 */
export async function detectDeskhostLowEndArmLinux(): Promise<boolean> {
  try {
    if (!isDeskhostEnvironment()) return false
    await waitForDeskhostIPCCallable(5000, 150)
    const os = (await shellModuleLoaders.os()) as {
      platform?: () => Promise<string> | string
      arch?: () => Promise<string> | string
    }
    const platform = await readText(os.platform)
    const arch = await readText(os.arch)
    if (platform !== 'linux' || !isArmArchitecture(arch)) return false
    const cpus = Number(navigator.hardwareConcurrency) || 0
    return cpus >= 1 && cpus <= MAX_LOW_END_PROCESSORS
  } catch {
    return false
  }
}

export function resolveMotion(
  preference: PerformancePreference,
  systemReducesMotion: boolean,
  lowEndPlatform: boolean,
): ResolvedMotion {
  if (preference === 'on') return 'reduce'
  if (preference === 'off') return 'full'
  return systemReducesMotion || lowEndPlatform ? 'reduce' : 'full'
}

export interface PerformanceModeState {
  preference: PerformancePreference
  resolved: ResolvedMotion
  setPreference: (preference: PerformancePreference) => void
  /** The platform check's answer; false until it has come. */
  shouldAutoReduceForPlatform: boolean
}

// The platform does not change while the page lives: one check serves every owner.
let platformCheck: Promise<boolean> | null = null

export function resetPerformanceModeForTesting(): void {
  platformCheck = null
  performanceStore.reset()
}

/** The performance mode: stored preference, system reduced motion followed live, platform check once. */
export function usePerformanceMode(): PerformanceModeState {
  const preference = usePreference(performanceStore)
  const systemReduces = useMediaQuery('(prefers-reduced-motion: reduce)')
  const [lowEnd, setLowEnd] = useState(false)

  useEffect(() => {
    let alive = true
    platformCheck ??= detectDeskhostLowEndArmLinux()
    void platformCheck.then((answer) => {
      if (alive) setLowEnd(answer)
    })
    return () => {
      alive = false
    }
  }, [])

  const resolved = resolveMotion(preference, systemReduces, lowEnd)

  // Before the first paint, so nothing animates that should not.
  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-motion', resolved)
    storePerformancePreference(preference)
  }, [preference, resolved])

  const setPreference = useCallback((next: PerformancePreference) => performanceStore.set(next), [])
  return { preference, resolved, setPreference, shouldAutoReduceForPlatform: lowEnd }
}
