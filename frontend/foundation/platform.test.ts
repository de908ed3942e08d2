import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  detectOS,
  getDeskhostOsArch,
  hasLimitedGPUPerformance,
  isAppleSilicon,
  isDeskhostLikelyRaspberryPiOrLowEndArmLinux,
  isIntelMac,
  isRaspberryPi,
  platformLoaders,
  resetPlatformCacheForTesting,
  shouldOptimizeVideo,
} from './platform'

interface Machine {
  ua?: string
  platform?: string
  cpus?: number
  memory?: number
  hints?: { architecture?: string; platform?: string }
}

function setMachine({ ua = '', platform = '', cpus, memory, hints }: Machine) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua)
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform)
  vi.spyOn(navigator, 'hardwareConcurrency', 'get').mockReturnValue(cpus as number)
  Object.defineProperty(navigator, 'deviceMemory', { value: memory, configurable: true })
  Object.defineProperty(navigator, 'userAgentData', { value: hints, configurable: true })
}

function inShell(platform: string, arch: string) {
  window.__DESKHOST_INTERNALS__ = { invoke: () => Promise.resolve() }
  platformLoaders.os = async () => ({ platform: async () => platform, arch: async () => arch })
}

const realOs = platformLoaders.os

beforeEach(() => {
  resetPlatformCacheForTesting()
  delete window.__DESKHOST_INTERNALS__
  Object.defineProperty(navigator, 'mediaCapabilities', { value: undefined, configurable: true })
})

afterEach(() => {
  vi.restoreAllMocks()
  platformLoaders.os = realOs
  delete window.__DESKHOST_INTERNALS__
})

describe('detectOS', () => {
  it.each`
    name                    | ua                                                                     | platform      | os
    ${'Macintosh'}          | ${'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15'} | ${'MacIntel'} | ${'macos'}
    ${'Windows'}            | ${'Mozilla/5.0 (Windows NT 10.0; Win64; x64)'}                         | ${''}         | ${'windows'}
    ${'Win32 platform'}     | ${'Mozilla/5.0'}                                                       | ${'Win32'}    | ${'windows'}
    ${'X11 without linux'}  | ${'Mozilla/5.0 (X11; FreeBSD amd64)'}                                  | ${''}         | ${'linux'}
    ${'Linux'}              | ${'Mozilla/5.0 (X11; Linux x86_64)'}                                   | ${'Linux x86_64'} | ${'linux'}
    ${'nothing known'}      | ${'SomeBrowser/1.0'}                                                   | ${''}         | ${'unknown'}
  `('$name gives $os', ({ ua, platform, os }) => {
    setMachine({ ua, platform })
    expect(detectOS()).toBe(os)
  })
})

describe('device class outside the shell', () => {
  it.each`
    name                                 | machine                                                                                              | pi       | intelMac | appleSilicon
    ${'Linux ARM with 4 cores'}          | ${{ ua: 'Mozilla/5.0 (X11; Linux aarch64)', platform: 'Linux aarch64', cpus: 4 }}                     | ${true}  | ${false} | ${false}
    ${'Raspberry Pi named in the agent'} | ${{ ua: 'Mozilla/5.0 (X11; Raspberry Pi; Linux armv7l)', cpus: 8 }}                                   | ${true}  | ${false} | ${true}
    ${'Linux x86 with 4 cores'}          | ${{ ua: 'Mozilla/5.0 (X11; Linux x86_64)', cpus: 4 }}                                                 | ${false} | ${false} | ${false}
    ${'Intel Mac'}                       | ${{ ua: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', platform: 'MacIntel', cpus: 8 }}           | ${false} | ${true}  | ${false}
    ${'Mac with ARM client hints'}       | ${{ ua: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', cpus: 8, hints: { platform: 'macOS', architecture: 'arm' } }} | ${false} | ${false} | ${true}
  `('$name', async ({ machine, pi, intelMac, appleSilicon }) => {
    setMachine(machine)
    expect(isRaspberryPi()).toBe(pi)
    expect(isIntelMac()).toBe(intelMac)
    await expect(isAppleSilicon()).resolves.toBe(appleSilicon)
  })
})

describe('inside the shell', () => {
  it('Linux ARM with 8 processors counts as Apple-class, not a low-end board', async () => {
    setMachine({ ua: 'Mozilla/5.0 (X11; Linux aarch64)', cpus: 8 })
    inShell('linux', 'aarch64')
    await expect(isAppleSilicon()).resolves.toBe(true)
    await expect(isDeskhostLikelyRaspberryPiOrLowEndArmLinux()).resolves.toBe(false)
  })

  it('Linux ARM with 4 processors skips the video', async () => {
    setMachine({ ua: 'Mozilla/5.0 (X11; Linux aarch64)', cpus: 4 })
    inShell('linux', 'aarch64')
    await expect(isDeskhostLikelyRaspberryPiOrLowEndArmLinux()).resolves.toBe(true)
    await expect(shouldOptimizeVideo()).resolves.toBe(true)
  })

  it('macOS never skips the video', async () => {
    setMachine({ ua: 'Mozilla/5.0 (Macintosh)', cpus: 2, memory: 1 })
    inShell('macos', 'x86_64')
    await expect(shouldOptimizeVideo()).resolves.toBe(false)
  })

  it('a failing OS module answers null and the next call tries again', async () => {
    setMachine({ ua: 'Mozilla/5.0 (X11; Linux x86_64)', cpus: 8 })
    inShell('linux', 'x86_64')
    let calls = 0
    platformLoaders.os = async () => {
      calls++
      if (calls === 1) throw new Error('chunk failed to load')
      return { platform: async () => 'linux', arch: async () => 'x86_64' }
    }
    await expect(getDeskhostOsArch()).resolves.toBeNull()
    await expect(getDeskhostOsArch()).resolves.toEqual({ platform: 'linux', arch: 'x86_64' })
    await expect(getDeskhostOsArch()).resolves.toEqual({ platform: 'linux', arch: 'x86_64' })
    expect(calls).toBe(2)
  })
})

describe('hasLimitedGPUPerformance', () => {
  function fakeWebGL(maxTexture: number, renderer: string) {
    const gl = {
      MAX_TEXTURE_SIZE: 0x0d33,
      getParameter: (name: number) => (name === 0x0d33 ? maxTexture : name === 0x9246 ? renderer : null),
      getExtension: (name: string) => (name === 'WEBGL_debug_renderer_info' ? { UNMASKED_RENDERER_WEBGL: 0x9246 } : null),
    }
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(gl as unknown as RenderingContext)
  }

  function fakeMedia(supported: boolean, powerEfficient: boolean) {
    Object.defineProperty(navigator, 'mediaCapabilities', {
      value: { decodingInfo: async () => ({ supported, powerEfficient, smooth: true }) },
      configurable: true,
    })
  }

  it.each`
    name                                             | texture | renderer                      | media            | memory | cpus | weak
    ${'one signal (old renderer name) is not weak'}  | ${4096} | ${'Intel HD 4000 Graphics'}   | ${[true, true]}  | ${8}   | ${8} | ${false}
    ${'small textures and a weak renderer are weak'} | ${1024} | ${'Mali-T760'}                | ${[true, true]}  | ${8}   | ${8} | ${true}
    ${'slow decoding and little memory are weak'}    | ${8192} | ${'Radeon RX 6600'}           | ${[true, false]} | ${1}   | ${8} | ${true}
    ${'a strong machine is not weak'}                | ${16384} | ${'NVIDIA GeForce RTX 3060'} | ${[true, true]}  | ${16}  | ${16} | ${false}
  `('$name', async ({ texture, renderer, media, memory, cpus, weak }) => {
    setMachine({ ua: 'Mozilla/5.0 (X11; Linux x86_64)', cpus, memory })
    fakeWebGL(texture, renderer)
    fakeMedia(media[0], media[1])
    await expect(hasLimitedGPUPerformance()).resolves.toBe(weak)
  })

  it.each`
    ua                                                       | weak
    ${'Mozilla/5.0 (Linux; Android 13; Pixel 7) Mobile'}     | ${true}
    ${'Mozilla/5.0 (X11; Linux x86_64)'}                     | ${false}
  `('with nothing measurable falls back to the agent words: $ua', async ({ ua, weak }) => {
    setMachine({ ua })
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
    await expect(hasLimitedGPUPerformance()).resolves.toBe(weak)
  })
})
