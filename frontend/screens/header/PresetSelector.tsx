import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { getBuiltinPresetNames } from '../../foundation/presets'

export interface PresetSelectorProps {
  onLoadBuiltinPreset: (name: string) => void
}

function displayName(name: string): string {
  return name.charAt(0).toUpperCase() + name.slice(1)
}

/** The built-in presets; the list returns to its empty entry so one preset can be chosen again. */
export function PresetSelector({ onLoadBuiltinPreset }: PresetSelectorProps) {
  const { t } = useTranslation()
  const [value, setValue] = useState('')
  const names = getBuiltinPresetNames()
  return (
    <div className="preset-selector">
      <label id="preset-selector-label" className="preset-selector__label" htmlFor="preset-select">
        {t('header.templatePresetsHeading')}
      </label>
      <select
        id="preset-select"
        className="preset-select"
        title={t('header.templatesTooltip')}
        aria-label={t('header.templatesAria')}
        value={value}
        onChange={(event) => {
          const name = event.target.value
          setValue(name)
          if (name !== '') onLoadBuiltinPreset(name)
          setValue('')
        }}
      >
        <option value="">{t('header.choosePreset')}</option>
        {names.map((name) => (
          <option key={name} value={name}>
            {displayName(name)}
          </option>
        ))}
      </select>
    </div>
  )
}
