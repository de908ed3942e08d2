import { useTranslation } from 'react-i18next'
import { useAudio } from '../startup/AudioContext'
import { useRadioKeys } from './radioKeys'
import { setStartupSoundEnabled } from './settings'

export interface SoundToggleProps {
  /** Given to the first button, so a label can point at the group. */
  id?: string
}

const OPTIONS = [
  { soundOn: true, label: 'header.soundOn', description: 'header.soundOnDescription' },
  { soundOn: false, label: 'header.soundOff', description: 'header.soundOffDescription' },
] as const

/** Start-up sound on or off; every change is stored. */
export function SoundToggle({ id }: SoundToggleProps) {
  const { t } = useTranslation()
  const { isMuted, toggleMute } = useAudio()
  const checkedIndex = isMuted ? 1 : 0
  const apply = (index: number) => {
    const wantsSound = OPTIONS[index]!.soundOn
    if (wantsSound === !isMuted) return
    toggleMute()
    setStartupSoundEnabled(wantsSound)
  }
  const keys = useRadioKeys(OPTIONS.length, 'select', apply)
  const groupLabel = t('header.soundLabel')
  return (
    <div className="performance-toggle sound-toggle" role="radiogroup" aria-label={groupLabel} title={groupLabel}>
      {OPTIONS.map(({ label, description }, index) => {
        const checked = index === checkedIndex
        return (
          <button
            key={label}
            id={index === 0 ? id : undefined}
            ref={keys.ref(index)}
            type="button"
            role="radio"
            aria-checked={checked ? 'true' : 'false'}
            aria-label={`${t(label)} - ${t(description)}`}
            title={t(description)}
            className={checked ? 'performance-toggle-button active' : 'performance-toggle-button'}
            tabIndex={checked ? 0 : -1}
            onClick={() => apply(index)}
            onKeyDown={keys.onKeyDown(index)}
          >
            {t(label)}
          </button>
        )
      })}
    </div>
  )
}
