import i18n from '../../foundation/i18n/config'

/** The millimetre abbreviation per interface language. */
export const UNIT_ABBREVIATIONS: Readonly<Record<string, string>> = Object.freeze({
  en: 'mm',
  sv: 'mm',
  es: 'mm',
  fr: 'mm',
  fi: 'mm',
  pl: 'mm',
  de: 'mm',
  ja: 'mm',
  ru: 'мм',
  ar: 'مم',
})

function lookup(language: string | undefined | null): string | undefined {
  if (typeof language !== 'string') return undefined
  const own = (code: string) =>
    Object.prototype.hasOwnProperty.call(UNIT_ABBREVIATIONS, code) ? UNIT_ABBREVIATIONS[code] : undefined
  // A regional tag ("ru-RU") counts as its language.
  return own(language) ?? own(language.split('-')[0]!.toLowerCase())
}

/** The unit for `language`, else for the current interface language, else the English one. */
export function getLocalizedUnit(language?: string): string {
  return lookup(language) ?? lookup(i18n.language) ?? (UNIT_ABBREVIATIONS.en as string)
}
