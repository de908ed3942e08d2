// The last start-up screen: create, open, browse presets or read about the app.

import { useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { useFocusTrap } from '../../foundation/focus'
import { LogoMark } from '../header/LogoMark'
import { useReturnFocus } from './LanguageSelectionDialog'
import './startup.css'

export interface StartScreenProps {
  isVisible: boolean
  onNewTemplate: () => void
  onOpenTemplate: () => void
  onBrowsePresets: () => void
  onAbout: () => void
  onDismiss: () => void
}

export function StartScreen({
  isVisible,
  onNewTemplate,
  onOpenTemplate,
  onBrowsePresets,
  onAbout,
  onDismiss,
}: StartScreenProps) {
  const { t } = useTranslation()
  const contentRef = useRef<HTMLDivElement>(null)
  const createRef = useRef<HTMLButtonElement>(null)
  const onDismissRef = useRef(onDismiss)
  onDismissRef.current = onDismiss

  useFocusTrap(contentRef, { enabled: isVisible, autoFocus: false })
  useReturnFocus(isVisible)

  useEffect(() => {
    if (!isVisible) return
    const timer = setTimeout(() => createRef.current?.focus(), 0)
    // Escape belongs to the about dialog while it is open over this screen.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return
      const content = contentRef.current
      const active = document.activeElement
      if (content && active && active !== document.body && !content.contains(active)) return
      event.preventDefault()
      onDismissRef.current()
    }
    document.addEventListener('keydown', onKeyDown)
    return () => {
      clearTimeout(timer)
      document.removeEventListener('keydown', onKeyDown)
    }
  }, [isVisible])

  if (!isVisible) return null

  const title = t('startScreen.editionTitle')
  const then = (action: () => void) => () => {
    action()
    onDismiss()
  }

  return (
    <div
      className="start-screen"
      data-testid="start-screen"
      onClick={(event) => {
        if (event.target === event.currentTarget) onDismiss()
      }}
    >
      <div
        ref={contentRef}
        className="start-screen__content"
        role="dialog"
        aria-modal="true"
        aria-labelledby="start-screen-title"
      >
        <button
          type="button"
          className="start-screen__close"
          aria-label={t('startScreen.closeStartScreenAria')}
          title={t('startScreen.closeStartScreenAria')}
          onClick={onDismiss}
        >
          <span aria-hidden="true">×</span>
        </button>
        <header className="start-screen__header">
          <LogoMark size="large" className="start-screen__logo" />
          <p className="start-screen__eyebrow">Pagemint</p>
          <h2 id="start-screen-title" className="start-screen__title">
            {title}
          </h2>
          <p className="start-screen__tagline">{t('startScreen.tagline')}</p>
        </header>
        <div className="start-screen__actions">
          <button
            ref={createRef}
            type="button"
            className="start-screen__button start-screen__button--primary"
            aria-label={t('startScreen.createNewTemplateAria')}
            onClick={then(onNewTemplate)}
          >
            <span className="start-screen__button-icon" aria-hidden="true">
              +
            </span>
            <span>{t('startScreen.createNewTemplate')}</span>
          </button>
          <button
            type="button"
            className="start-screen__button start-screen__button--secondary"
            aria-label={t('startScreen.openSavedTemplateAria')}
            onClick={then(onOpenTemplate)}
          >
            <span className="start-screen__button-icon" aria-hidden="true">
              📂
            </span>
            <span>{t('startScreen.openSavedTemplate')}</span>
          </button>
          <button
            type="button"
            className="start-screen__button start-screen__button--secondary"
            aria-label={t('startScreen.browsePresetsAria')}
            onClick={then(onBrowsePresets)}
          >
            <span className="start-screen__button-icon" aria-hidden="true">
              📋
            </span>
            <span>{t('startScreen.browsePresets')}</span>
          </button>
          <button
            type="button"
            className="start-screen__button start-screen__button--tertiary"
            aria-label={t('startScreen.aboutThisAppAria')}
            onClick={onAbout}
          >
            <span>{t('startScreen.aboutThisApp')}</span>
          </button>
        </div>
      </div>
    </div>
  )
}
