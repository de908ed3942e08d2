import i18n, { RTL_LANGUAGES } from '../../foundation/i18n/config'

/** True when the interface language (or "en" when none is set) is written right to left. */
export function isRTL(): boolean {
  const code = (i18n.language || 'en').split('-')[0]!.toLowerCase()
  return (RTL_LANGUAGES as readonly string[]).includes(code)
}

/** The class that mirrors a directional icon in a right-to-left language, else an empty text. */
export function getRTLIconClass(): string {
  return isRTL() ? 'rtl-icon-flip' : ''
}
