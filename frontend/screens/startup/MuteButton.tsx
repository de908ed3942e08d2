// The round sound switch in the corner while the first start-up screens show.

import { useTranslation } from 'react-i18next'
import { useAudio } from './AudioContext'
import './startup.css'

export function MuteButton() {
  const { t } = useTranslation()
  const { isMuted, toggleMute } = useAudio()
  const label = isMuted ? t('header.soundOnDescription') : t('header.soundOffDescription')
  return (
    <button
      type="button"
      className={`startup-mute-button${isMuted ? ' startup-mute-button--muted' : ''}`}
      aria-label={label}
      title={label}
      aria-pressed={!isMuted}
      onClick={toggleMute}
      data-testid="startup-mute-button"
    >
      <svg viewBox="0 0 24 24" width="22" height="22" aria-hidden="true" focusable="false">
        <path d="M4 9h4l5-4v14l-5-4H4z" fill="currentColor" />
        {isMuted ? (
          <path d="M16 9l5 6M21 9l-5 6" stroke="currentColor" strokeWidth="2" strokeLinecap="round" fill="none" />
        ) : (
          <path
            d="M16 8.5a5 5 0 0 1 0 7M18.5 6a8.5 8.5 0 0 1 0 12"
            stroke="currentColor"
            strokeWidth="2"
            strokeLinecap="round"
            fill="none"
          />
        )}
      </svg>
    </button>
  )
}
