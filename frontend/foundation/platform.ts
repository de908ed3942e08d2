// Machine facts that a few decisions depend on: the operating system and processor family as
// the browser reports them, the shell's own platform record, and a scored guess at weak
// graphics hardware. Nothing here throws; every failure counts as a negative answer.

import { isDeskhostEnvironment, waitForDeskhostIPCCallable } from './readiness'

export type DetectedOS = 'macos' | 'windows' | 'linux' | 'unknown'

export interface DeskhostOsArch {
  platform: string
  arch: string
}

interface ClientHints {
  architecture?: string
  platform?: string
}

type NavigatorWithExtras = Navigator & {
  userAgentData?: ClientHints & { platform?: string }
  deviceMemory?: number
}

const WEAK_RENDERERS = [
  'adreno 3', 'adreno 4', 'adreno 5', 'mali-4', 'mali-t', 'mali-g31', 'mali-g51', 'powervr sgx',
  'powervr ge', 'intel hd 2000', 'intel hd 3000', 'intel hd 4000', 'radeon hd 2', 'radeon hd 3',
  'radeon hd 4',
]

function nav(): NavigatorWithExtras | undefined {
  return typeof navigator === 'undefined' ? undefined : (navigator as NavigatorWithExtras)
}

function lower(value: unknown): string {
  return typeof value === 'string' ? value.toLowerCase() : ''
}

function agent(): string {
  return lower(nav()?.userAgent)
}

function browserPlatform(): string {
  return lower(nav()?.platform)
}

function clientHints(): ClientHints | undefined {
  const hints = nav()?.userAgentData
  return hints && typeof hints === 'object' ? hints : undefined
}

/** Logical processors the browser reports, 0 when unknown. */
function processorCount(): number {
  const count = nav()?.hardwareConcurrency
  return typeof count === 'number' && Number.isFinite(count) && count > 0 ? count : 0
}

function isArmName(arch: string): boolean {
  const a = arch.toLowerCase()
  return a === 'arm' || a === 'arm64' || a === 'aarch64' || a.startsWith('arm')
}

function isMacName(platform: string): boolean {
  const p = platform.toLowerCase()
  return p === 'darwin' || p === 'macos'
}

export function detectOS(): DetectedOS {
  try {
    const platform = browserPlatform()
    const ua = agent()
    if (platform.includes('mac') || ua.includes('mac')) return 'macos'
    if (platform.includes('win') || ua.includes('windows')) return 'windows'
    if (platform.includes('linux') || ua.includes('linux') || ua.includes('x11')) return 'linux'
  } catch {
    // Unreadable navigator: unknown.
  }
  return 'unknown'
}

export function isARMArchitecture(): boolean {
  try {
    const hinted = clientHints()?.architecture
    if (typeof hinted === 'string' && hinted !== '') {
      const arch = hinted.toLowerCase()
      return arch === 'arm' || arch === 'arm64'
    }
    const ua = agent()
    return ua.includes('arm') || ua.includes('aarch64') || browserPlatform().includes('arm')
  } catch {
    return false
  }
}

export function isRaspberryPi(): boolean {
  try {
    const ua = agent()
    const platform = browserPlatform()
    const names = (word: string) => ua.includes(word) || platform.includes(word)
    if (names('raspberry') && (names(' pi') || names('pi ') || names('raspberrypi'))) return true
    const cpus = processorCount()
    return detectOS() === 'linux' && isARMArchitecture() && cpus >= 1 && cpus <= 4
  } catch {
    return false
  }
}

export function isIntelMac(): boolean {
  try {
    if (detectOS() !== 'macos') return false
    const hints = clientHints()
    if (hints?.platform === 'macOS' && typeof hints.architecture === 'string' && hints.architecture !== '') {
      const arch = hints.architecture.toLowerCase()
      return arch !== 'arm' && arch !== 'arm64'
    }
    if (isARMArchitecture()) return false
    return agent().includes('intel') || browserPlatform().includes('intel')
  } catch {
    return false
  }
}

let osArchCache: DeskhostOsArch | null = null

type OsModule = { platform?: () => Promise<string> | string; arch?: () => Promise<string> | string }

// Replaceable in tests to simulate a module that fails to load.
export const platformLoaders = {
  os: (): Promise<OsModule> => import('./shell/os'),
}

async function readOr(fn: (() => Promise<string> | string) | undefined): Promise<string> {
  if (typeof fn !== 'function') return ''
  const value = await fn()
  return typeof value === 'string' ? value : ''
}

/** The shell's platform and architecture, cached once read; null outside the shell or on failure. */
export async function getDeskhostOsArch(): Promise<DeskhostOsArch | null> {
  try {
    if (!isDeskhostEnvironment()) return null
    if (osArchCache) return osArchCache
    await waitForDeskhostIPCCallable(5000, 150)
    const os = await platformLoaders.os()
    const record = { platform: await readOr(os.platform), arch: await readOr(os.arch) }
    osArchCache = record
    return record
  } catch {
    return null
  }
}

export async function isAppleSilicon(): Promise<boolean> {
  try {
    if (!nav()) return false
    const cpus = processorCount()
    if (isDeskhostEnvironment()) {
      const record = await getDeskhostOsArch()
      if (record) {
        if (isMacName(record.platform) && isArmName(record.arch)) return true
        if (record.platform.toLowerCase() === 'linux' && isArmName(record.arch) && cpus >= 8) return true
      }
    }
    if (cpus >= 8) {
      const os = detectOS()
      if ((os === 'macos' || os === 'linux') && isARMArchitecture()) return true
    }
    return false
  } catch {
    return false
  }
}

function isLinuxArm(record: DeskhostOsArch): boolean {
  return record.platform.toLowerCase() === 'linux' && isArmName(record.arch)
}

export async function isDeskhostLikelyRaspberryPiOrLowEndArmLinux(): Promise<boolean> {
  try {
    const record = await getDeskhostOsArch()
    if (!record) return false
    if (isMacName(record.platform)) return false
    if (isLinuxArm(record) && (await isAppleSilicon())) return false
    const cpus = processorCount()
    return isLinuxArm(record) && cpus >= 1 && cpus <= 6
  } catch {
    return false
  }
}

interface GpuProbe {
  measured: boolean
  signals: number
}

function probeWebGL(probe: GpuProbe): void {
  try {
    if (typeof document === 'undefined') return
    const canvas = document.createElement('canvas')
    const gl = (canvas.getContext('webgl') ?? canvas.getContext('experimental-webgl')) as WebGLRenderingContext | null
    if (!gl || typeof gl.getParameter !== 'function') return
    probe.measured = true
    const maxTexture = Number(gl.getParameter(gl.MAX_TEXTURE_SIZE))
    if (Number.isFinite(maxTexture) && maxTexture < 2048) probe.signals++
    const info = gl.getExtension('WEBGL_debug_renderer_info') as { UNMASKED_RENDERER_WEBGL: number } | null
    if (info) {
      const renderer = lower(gl.getParameter(info.UNMASKED_RENDERER_WEBGL))
      if (WEAK_RENDERERS.some((fragment) => renderer.includes(fragment))) probe.signals++
    }
  } catch {
    // No WebGL: nothing measured here.
  }
}

async function probeMediaCapabilities(probe: GpuProbe): Promise<void> {
  const media = nav()?.mediaCapabilities
  if (!media || typeof media.decodingInfo !== 'function') return
  probe.measured = true
  try {
    const info = await media.decodingInfo({
      type: 'media-source',
      video: { contentType: 'video/mp4; codecs="avc1.42E01E"', width: 1920, height: 1080, bitrate: 5000000, framerate: 30 },
    })
    if (!info.supported || !info.powerEfficient) probe.signals++
  } catch {
    // A failed query counts nothing.
  }
}

export async function hasLimitedGPUPerformance(): Promise<boolean> {
  try {
    if (!nav()) return false
    const inShell = isDeskhostEnvironment()
    const record = inShell ? await getDeskhostOsArch() : null
    if (inShell) {
      if (record ? isMacName(record.platform) : detectOS() === 'macos') return false
      if (await isDeskhostLikelyRaspberryPiOrLowEndArmLinux()) return true
    } else if (isRaspberryPi()) {
      return true
    }
    if (await isAppleSilicon()) return false
    const cpus = processorCount()
    const fewCores = cpus >= 1 && cpus <= 6
    if (inShell) {
      if (record && isLinuxArm(record) && fewCores) return true
    } else if (isARMArchitecture() && detectOS() === 'linux' && !isRaspberryPi() && fewCores) {
      return true
    }

    const probe: GpuProbe = { measured: false, signals: 0 }
    probeWebGL(probe)
    await probeMediaCapabilities(probe)
    const memory = nav()?.deviceMemory
    if (typeof memory === 'number' && Number.isFinite(memory)) {
      probe.measured = true
      if (memory < 2) probe.signals++
    }
    if (cpus > 0) {
      probe.measured = true
      if (cpus < 4) probe.signals++
    }
    if (probe.measured) return probe.signals >= 2
    const ua = agent()
    return ua.includes('mobile') || ua.includes('android') || ua.includes('iphone')
  } catch {
    return false
  }
}

/** True when the intro video should be skipped. */
export async function shouldOptimizeVideo(): Promise<boolean> {
  try {
    if (isDeskhostEnvironment()) {
      const record = await getDeskhostOsArch()
      if (record) {
        if (isMacName(record.platform)) return false
        if (isLinuxArm(record) && (await isDeskhostLikelyRaspberryPiOrLowEndArmLinux())) return true
        return await hasLimitedGPUPerformance()
      }
      if (detectOS() === 'macos') return false
      return await isDeskhostLikelyRaspberryPiOrLowEndArmLinux()
    }
    if (isIntelMac() || isRaspberryPi()) return true
    return await hasLimitedGPUPerformance()
  } catch {
    return false
  }
}

/** Test hook: forget the shell platform record. */
export function resetPlatformCacheForTesting(): void {
  osArchCache = null
}
