import type { ReactElement } from 'react'
import { useTranslation } from 'react-i18next'
import { useRadioKeys } from './radioKeys'
import type { ThemePreference } from './settings'
import { useTheme } from './useTheme'

function SunIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      <circle cx="12" cy="12" r="4.5" fill="currentColor" />
      <g stroke="currentColor" strokeWidth="2" strokeLinecap="round">
        <path d="M12 2v2.5M12 19.5V22M2 12h2.5M19.5 12H22M4.9 4.9l1.8 1.8M17.3 17.3l1.8 1.8M4.9 19.1l1.8-1.8M17.3 6.7l1.8-1.8" />
      </g>
    </svg>
  )
}

function AutoIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      <circle cx="12" cy="12" r="5" fill="none" stroke="currentColor" strokeWidth="2" />
      <path d="M12 7a5 5 0 0 0 0 10z" fill="currentColor" />
      <path d="M4 12a8 8 0 0 1 16 0" fill="none" stroke="currentColor" strokeWidth="1.5" strokeDasharray="2 2" />
    </svg>
  )
}

function MoonIcon() {
  return (
    <svg viewBox="0 0 24 24" width="16" height="16" aria-hidden="true" focusable="false">
      <path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z" fill="currentColor" />
    </svg>
  )
}

const OPTIONS: readonly { value: ThemePreference; label: string; description: string; Icon: () => ReactElement }[] = [
  { value: 'light', label: 'theme.light', description: 'theme.lightMode', Icon: SunIcon },
  { value: 'auto', label: 'theme.auto', description: 'theme.followSystemSetting', Icon: AutoIcon },
  { value: 'dark', label: 'theme.dark', description: 'theme.darkMode', Icon: MoonIcon },
]

/** Light, auto and dark; applies the theme to the document while it is shown. */
export function ThemeToggle() {
  const { t } = useTranslation()
  const { preference, resolvedTheme, setPreference } = useTheme()
  const checkedIndex = Math.max(0, OPTIONS.findIndex((option) => option.value === preference))
  const keys = useRadioKeys(OPTIONS.length, 'select', (index) => setPreference(OPTIONS[index]!.value))
  return (
    <div className="theme-toggle" id="theme-toggle-group" role="radiogroup" aria-labelledby="theme-toggle-label">
      {OPTIONS.map(({ value, label, description, Icon }, index) => {
        const checked = value === preference
        return (
          <button
            key={value}
            ref={keys.ref(index)}
            type="button"
            role="radio"
            aria-checked={checked}
            aria-label={`${t(label)} - ${t(description)}`}
            title={t(description)}
            className={checked ? 'theme-toggle-button active' : 'theme-toggle-button'}
            data-theme={value === 'auto' ? resolvedTheme : value}
            tabIndex={index === checkedIndex ? 0 : -1}
            onClick={() => setPreference(value)}
            onKeyDown={keys.onKeyDown(index)}
          >
            <Icon />
            <span className="theme-toggle-button__label">{t(label)}</span>
          </button>
        )
      })}
    </div>
  )
}
