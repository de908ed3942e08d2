import { useTranslation } from 'react-i18next'
import { usePerformanceMode } from './performance'
import { useRadioKeys } from './radioKeys'
import type { PerformancePreference } from './settings'

const OPTIONS: readonly { value: PerformancePreference; label: string; description: string }[] = [
  { value: 'auto', label: 'performanceMode.auto', description: 'performanceMode.autoDescription' },
  { value: 'on', label: 'performanceMode.on', description: 'performanceMode.onDescription' },
  { value: 'off', label: 'performanceMode.off', description: 'performanceMode.offDescription' },
]

/** Auto, on and off; the arrows only move focus, Space, Enter or a click choose. */
export function PerformanceModeToggle() {
  const { t } = useTranslation()
  const { preference, setPreference } = usePerformanceMode()
  const checkedIndex = Math.max(0, OPTIONS.findIndex((option) => option.value === preference))
  const keys = useRadioKeys(OPTIONS.length, 'focus', (index) => setPreference(OPTIONS[index]!.value))
  const groupLabel = t('performanceMode.label')
  return (
    <div className="performance-toggle-wrapper">
      <label className="performance-toggle__label" htmlFor="performance-toggle-group">
        {groupLabel}
      </label>
      <div
        id="performance-toggle-group"
        className="performance-toggle"
        role="radiogroup"
        aria-label={groupLabel}
        title={groupLabel}
      >
        {OPTIONS.map(({ value, label, description }, index) => {
          const checked = value === preference
          return (
            <button
              key={value}
              ref={keys.ref(index)}
              type="button"
              role="radio"
              aria-checked={checked ? 'true' : 'false'}
              aria-label={`${t(label)} - ${t(description)}`}
              title={t(description)}
              className={checked ? 'performance-toggle-button active' : 'performance-toggle-button'}
              tabIndex={index === checkedIndex ? 0 : -1}
              onClick={() => setPreference(value)}
              onKeyDown={keys.onKeyDown(index)}
            >
              {t(label)}
            </button>
          )
        })}
      </div>
    </div>
  )
}
