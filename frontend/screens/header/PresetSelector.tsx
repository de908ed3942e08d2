import { useEffect, useLayoutEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { getBuiltinPresetNames } from '../../foundation/presets'

export interface PresetSelectorProps {
  onLoadBuiltinPreset: (name: string) => void
}

function displayName(name: string): string {
  return name.charAt(0).toUpperCase() + name.slice(1)
}

/**
 * The built-in presets; the list returns to its empty entry so one preset can be chosen again.
 * Resetting the value is not enough in WebKit: a list remembers the entry of its last change
 * event apart from its value and fires none when that entry is chosen again. So after each pick
 * the list is replaced by a fresh one, which takes over focus when the old one had it.
 */
export function PresetSelector({ onLoadBuiltinPreset }: PresetSelectorProps) {
  const { t } = useTranslation()
  const names = getBuiltinPresetNames()
  const [generation, setGeneration] = useState(0)
  const listRef = useRef<HTMLSelectElement>(null)
  const refocusRef = useRef(false)
  const timerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)

  useEffect(() => () => clearTimeout(timerRef.current), [])

  useLayoutEffect(() => {
    if (!refocusRef.current) return
    refocusRef.current = false
    const active = document.activeElement
    if (!active || active === document.body || !active.isConnected) listRef.current?.focus()
  }, [generation])

  return (
    <div className="preset-selector">
      <label id="preset-selector-label" className="preset-selector__label" htmlFor="preset-select">
        {t('header.templatePresetsHeading')}
      </label>
      <select
        key={generation}
        ref={listRef}
        id="preset-select"
        className="preset-select"
        title={t('header.templatesTooltip')}
        aria-label={t('header.templatesAria')}
        value=""
        onChange={(event) => {
          const list = event.currentTarget
          const name = list.value
          list.selectedIndex = 0
          if (name !== '') onLoadBuiltinPreset(name)
          // Replaced a turn later: a confirmation the load asks for has by then noted the list
          // as the place to give focus back to, and finds its successor there.
          clearTimeout(timerRef.current)
          timerRef.current = setTimeout(() => {
            refocusRef.current = document.activeElement === list
            setGeneration((n) => n + 1)
          }, 0)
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
