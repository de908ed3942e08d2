import { isDeskhostContext, shellModuleLoaders } from '../../foundation/readiness'
import { logWarning } from '../../foundation/logger'

/** The donation service's page for an account; a build setting beside the shell's open pattern. */
export const DONATION_PAGE_BASE: string = import.meta.env.VITE_PAGEMINT_DONATION_PAGE ?? 'https://donate.example.org/'

export const DONATION_WIDGET = Object.freeze({
  text: 'Support us!',
  color: '#f57873',
  accountId: (import.meta.env.VITE_PAGEMINT_DONATION_ACCOUNT as string | undefined) ?? 'pagemint',
})

/** The donation page of `accountId`, or an empty text when the trimmed id is empty. */
export function getDonationUrl(accountId: string | null | undefined, base: string = DONATION_PAGE_BASE): string {
  const id = typeof accountId === 'string' ? accountId.trim() : ''
  if (id === '') return ''
  return `${base.endsWith('/') ? base : `${base}/`}${encodeURIComponent(id)}`
}

export const DONATION_URL = getDonationUrl(DONATION_WIDGET.accountId)

function isWebAddress(address: string): boolean {
  try {
    const { protocol } = new URL(address)
    return protocol === 'https:' || protocol === 'http:'
  } catch {
    return false
  }
}

/**
 * The address to open for a click on `target`: the nearest link around it or inside it, else
 * `fallback`; null when that address is not an http or https one.
 */
export function resolveDonationUrl(target: Element | null, fallback: string = DONATION_URL): string | null {
  const link = target?.closest('a[href]') ?? target?.querySelector('a[href]') ?? null
  const address = (link as HTMLAnchorElement | null)?.href || fallback
  return address && isWebAddress(address) ? address : null
}

interface ShellOpenModule {
  open: (path: string) => Promise<void>
}

let shellOpen: Promise<ShellOpenModule> | null = null

export function resetDonationForTesting(): void {
  shellOpen = null
}

/**
 * Opens the donation page in the system browser through the shell's open service; only while
 * the shell's channel is usable. Falls back to a new window when the shell refuses.
 */
export async function openDonationPage(
  event: { target: EventTarget | null; preventDefault: () => void; stopPropagation: () => void },
  donationUrl: string = DONATION_URL,
): Promise<void> {
  if (!isDeskhostContext() || donationUrl === '') return
  const target = event.target instanceof Element ? event.target : null
  const url = resolveDonationUrl(target, donationUrl)
  if (url === null) return
  event.preventDefault()
  event.stopPropagation()
  try {
    shellOpen ??= shellModuleLoaders.shellOpen() as Promise<ShellOpenModule>
    const module = await shellOpen
    await module.open(url)
  } catch (error) {
    shellOpen = null
    logWarning('Shell open failed, using fallback window.open', {
      url,
      error: error instanceof Error ? error.message : String(error),
    })
    window.open(url, '_blank', 'noopener,noreferrer')
  }
}
