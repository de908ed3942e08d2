import { useTranslation } from 'react-i18next'
import { LANGUAGE_NAMES, SUPPORTED_LANGUAGES, normalizeLanguageCode, type SupportedLanguage } from '../../foundation/i18n/config'
import { logWarning } from '../../foundation/logger'

export const LANGUAGE_FLAGS: Readonly<Record<SupportedLanguage, string>> = Object.freeze({
  en: '🇬🇧',
  sv: '🇸🇪',
  es: '🇪🇸',
  fr: '🇫🇷',
  fi: '🇫🇮',
  pl: '🇵🇱',
  de: '🇩🇪',
  ja: '🇯🇵',
  ru: '🇷🇺',
  ar: '🇸🇦',
})

/** The interface language list; the list itself is transparent over the current flag and name. */
export function LanguageSwitcher() {
  const { t, i18n } = useTranslation()
  const current: SupportedLanguage = normalizeLanguageCode(i18n.language) ?? 'en'
  const label = t('common.language') || 'Language'
  const choose = (code: string) => {
    i18n.changeLanguage(code).catch((error: unknown) =>
      logWarning('Language change failed', { language: code, error: error instanceof Error ? error.message : String(error) }),
    )
  }
  return (
    <div className="language-switcher">
      <label className="language-switcher__label" htmlFor="language-select">
        {label}
      </label>
      <div className="language-switcher__control">
        <span className="language-switcher__display" aria-hidden="true">
          <span className="language-switcher__flag">{LANGUAGE_FLAGS[current]}</span>{' '}
          <span className="language-switcher__name">{LANGUAGE_NAMES[current]}</span>
        </span>
        <select
          id="language-select"
          className="language-switcher__select"
          value={current}
          onChange={(event) => choose(event.target.value)}
        >
          {SUPPORTED_LANGUAGES.map((code) => (
            <option key={code} value={code}>
              {`${LANGUAGE_FLAGS[code]} ${LANGUAGE_NAMES[code]}`}
            </option>
          ))}
        </select>
      </div>
    </div>
  )
}
