// Translations and language set-up: ten tables bundled with the page, English fallback,
// the document's writing direction kept in step with the language, and the language
// remembered in local storage.

import { createInstance } from 'i18next'
import LanguageDetector from 'i18next-browser-languagedetector'
import { initReactI18next, setI18n } from 'react-i18next'
import { ensureError } from '../errors'
import { formatInserted, formatNumber, isolate, isRtlLanguage, markPhraseBreaks } from './format'

export { ensureError }

export const SUPPORTED_LANGUAGES = ['en', 'sv', 'es', 'fr', 'fi', 'pl', 'de', 'ja', 'ru', 'ar'] as const
export type SupportedLanguage = (typeof SUPPORTED_LANGUAGES)[number]

export const LANGUAGE_NAMES: Readonly<Record<SupportedLanguage, string>> = {
  en: 'English',
  sv: 'Svenska',
  es: 'Español',
  fr: 'Français',
  fi: 'Suomi',
  pl: 'Polski',
  de: 'Deutsch',
  ja: '日本語',
  ru: 'Русский',
  ar: 'العربية',
}

export const RTL_LANGUAGES: readonly SupportedLanguage[] = ['ar']

export const APP_VERSION = '0.5.0-beta.1'

/** Local-storage key under which the detector remembers the language. */
export const LANGUAGE_STORAGE_KEY = 'pagemint.language'

export type TranslationTable = Record<string, unknown>
export type Resources = Record<string, { translation: TranslationTable }>

type TableModule = { default?: TranslationTable }

function hasContent(table: unknown): table is TranslationTable {
  return typeof table === 'object' && table !== null && Object.keys(table).length > 0
}

/** Builds the resources map from the bundled tables; a missing or empty table falls back to English. */
export function loadTranslationResources(
  modules: Record<string, TableModule | undefined> = import.meta.glob<TableModule>('../locales/*/translation.json', {
    eager: true,
  }),
): Resources {
  const pathOf = (code: string) => `../locales/${code}/translation.json`
  let english: TranslationTable | undefined
  try {
    english = modules[pathOf('en')]?.default
    if (!hasContent(english)) english = undefined
  } catch (error) {
    console.error('Failed to load English translations (fallback):', error)
  }
  const englishCopy = (): TranslationTable => (english ? structuredClone(english) : {})

  const resources: Resources = {}
  try {
    for (const code of SUPPORTED_LANGUAGES) {
      try {
        const module = modules[pathOf(code)]
        if (!module) {
          console.warn(`Translation file not found for language: ${code}, falling back to English`)
          resources[code] = { translation: englishCopy() }
        } else if (!hasContent(module.default)) {
          console.warn(`Translation file for ${code} has no default export`)
          resources[code] = { translation: englishCopy() }
        } else {
          resources[code] = { translation: module.default }
        }
      } catch (error) {
        console.warn(`Failed to load translation for ${code}:`, error)
        resources[code] = { translation: englishCopy() }
      }
    }
  } catch (error) {
    console.error('[i18n] Failed to load translation files via glob import:', error)
    return { en: { translation: englishCopy() } }
  }
  return resources
}

const resources = loadTranslationResources()

// Our own instance rather than the library's shared one, so nothing else on the page can
// reconfigure it.
const i18n = createInstance()
// Hand the instance to the UI bindings now: the interface may render before the layer is
// initialised, and its components must still re-render once the texts are ready.
setI18n(i18n)

/** The supported code of a language tag ("sv-SE" gives "sv"), or null. */
export function normalizeLanguageCode(tag: string | null | undefined): SupportedLanguage | null {
  if (typeof tag !== 'string') return null
  const base = tag.split('-')[0]!.toLowerCase()
  return (SUPPORTED_LANGUAGES as readonly string[]).includes(base) ? (base as SupportedLanguage) : null
}

function applyDocumentDirection(code: string): void {
  if (typeof document === 'undefined') return
  const root = document.documentElement
  root.dir = (RTL_LANGUAGES as readonly string[]).includes(code) ? 'rtl' : 'ltr'
  root.lang = code
}

let initPromise: Promise<void> | undefined

async function runInit(): Promise<void> {
  try {
    await i18n
      .use(LanguageDetector)
      .use(initReactI18next)
      .use({
        type: 'formatter',
        // Numbers in the language's notation, runs isolated in Arabic.
        format: (value: unknown, _format: string | undefined, lng: string | undefined) =>
          formatInserted(value, lng, i18n.language),
        add: () => undefined,
        addCached: () => undefined,
      })
      .use({
        type: 'postProcessor',
        name: 'phraseBreaks',
        // Japanese has no blanks between words: each phrase boundary becomes a break opportunity.
        process: (value: unknown, _key: unknown, options: { lng?: string } | undefined) =>
          typeof value === 'string' && normalizeLanguageCode(options?.lng ?? i18n.language) === 'ja'
            ? markPhraseBreaks(value)
            : value,
      })
      .init({
        postProcess: ['phraseBreaks'],
        resources,
        fallbackLng: 'en',
        ns: ['translation'],
        defaultNS: 'translation',
        supportedLngs: [...SUPPORTED_LANGUAGES],
        nonExplicitSupportedLngs: true,
        interpolation: {
          escapeValue: false,
          defaultVariables: { version: APP_VERSION },
          // Every inserted value goes through the formatter module used above.
          alwaysFormat: true,
        },
        detection: {
          order: ['localStorage', 'navigator'],
          lookupLocalStorage: LANGUAGE_STORAGE_KEY,
          caches: ['localStorage'],
        },
        react: { useSuspense: false },
      })
    const settled = i18n.language || 'en'
    const code = normalizeLanguageCode(settled) ?? 'en'
    if (code !== settled) await i18n.changeLanguage(code)
    applyDocumentDirection(code)
    i18n.on('languageChanged', applyDocumentDirection)
  } catch (thrown) {
    const error = ensureError(thrown)
    console.error('Failed to initialize i18n:', error)
    throw new Error(`i18n initialization failed: ${error.message}`, { cause: error })
  }
}

/** Starts the layer once; every call answers the same promise. */
export function initI18n(): Promise<void> {
  initPromise ??= runInit()
  return initPromise
}

let pendingLanguage: SupportedLanguage | null = null

/** Remembers the language chosen in the start-up dialog, to apply once the main view shows. */
export function setStoredLanguageForAfterStartup(tag: string): void {
  pendingLanguage = normalizeLanguageCode(tag) ?? 'en'
}

export async function applyStoredLanguageAfterStartup(): Promise<void> {
  const code = pendingLanguage
  pendingLanguage = null
  if (code && code !== i18n.language) await i18n.changeLanguage(code)
}

/** A number in the current interface language's notation, with `fractionDigits` decimals when given. */
export function formatDecimal(value: number, fractionDigits?: number): string {
  return formatNumber(value, i18n.language, fractionDigits)
}

/** A run shown inside translated text (a name, an address, a number with its unit), isolated in Arabic. */
export function isolateRun(text: string): string {
  return isRtlLanguage(i18n.language) ? isolate(text) : text
}

export const instance = i18n
export default i18n
