// The about dialog, rendered into the document body so that it sits above every other layer.

import { useEffect, useRef, type MouseEvent } from 'react'
import { createPortal } from 'react-dom'
import { useTranslation } from 'react-i18next'
import { restoreFocusWithFallback, useFocusTrap } from '../../foundation/focus'
import { APP_VERSION } from '../../foundation/i18n/config'
import { logWarning } from '../../foundation/logger'
import { isDeskhostContext, shellModuleLoaders } from '../../foundation/readiness'
import { pgmntLogo } from '../header'
import './AboutDialog.css'

/** The makers' donation page; its host is the one the shell's open pattern admits. */
export const ABOUT_DONATION_URL = 'https://donate.example.org/pagemint'

export interface AboutDialogProps {
  open: boolean
  onClose: () => void
}

export function AboutDialog({ open, onClose }: AboutDialogProps) {
  const { t, i18n } = useTranslation()
  const contentRef = useRef<HTMLDivElement>(null)
  useFocusTrap(contentRef, { enabled: open, onEscape: onClose, autoFocus: true })

  useEffect(() => {
    if (!open) return
    const previous = document.activeElement
    return () => {
      restoreFocusWithFallback(previous)
    }
  }, [open])

  if (!open) return null

  // Optional lines: shown only when the language has a non-empty text for them.
  const optional = (key: string): string | null => {
    if (!i18n.exists(key)) return null
    const text = t(key)
    return text.trim().length > 0 && text !== key ? text : null
  }
  const additionalInfo = optional('app.aboutDialog.additionalInfo')
  const supportPrompt = optional('app.aboutDialog.supportPrompt')
  const developedBy = optional('app.aboutDialog.developedBy')
  const disclaimer = optional('app.aboutDialog.donationDisclaimer')
  const supportLabel = t('app.aboutDialog.supportLinkLabel', 'Support the developers')

  const onLayerClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) onClose()
  }

  // Inside the shell a new webview window would be a dead end: the system browser opens it.
  const onDonationClick = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isDeskhostContext()) return
    event.preventDefault()
    shellModuleLoaders
      .shellOpen()
      .then((shell) => shell.open(ABOUT_DONATION_URL))
      .catch((failure: unknown) => {
        logWarning('Could not open the donation page', { reason: failure instanceof Error ? failure.message : String(failure) })
      })
  }

  return createPortal(
    <div className="about-dialog" role="dialog" aria-modal="true" aria-labelledby="about-dialog-title" onClick={onLayerClick}>
      <div ref={contentRef} className="about-dialog__content" tabIndex={-1}>
        <div className="about-dialog__header">
          <h2 id="about-dialog-title" className="about-dialog__title">
            {t('app.aboutDialog.title', 'About')}
          </h2>
          <button
            type="button"
            className="about-dialog__close"
            onClick={onClose}
            aria-label={t('app.aboutDialog.closeAria', 'Close about dialog')}
          >
            ×
          </button>
        </div>
        <div className="about-dialog__body">
          <img className="about-dialog__logo" src={pgmntLogo} alt="" width={80} height={80} />
          <p className="about-dialog__name">{t('app.aboutDialog.appName', 'Pagemint')}</p>
          <p className="about-dialog__version">
            {t('app.aboutDialog.version', { version: APP_VERSION, defaultValue: 'Version {{version}}' })}
          </p>
          <p className="about-dialog__description">
            {t('app.aboutDialog.description', 'Precision PDF layouts with live-editable building blocks.')}
          </p>
          {additionalInfo ? <p className="about-dialog__info">{additionalInfo}</p> : null}
          {supportPrompt ? <p className="about-dialog__support">{supportPrompt}</p> : null}
          <div className="about-dialog__donation-wrap">
            <a
              className="about-dialog__donation-link"
              href={ABOUT_DONATION_URL}
              target="_blank"
              rel="noopener noreferrer"
              title={supportLabel}
              onClick={onDonationClick}
            >
              {supportLabel}
            </a>
          </div>
          {developedBy ? <p className="about-dialog__footer">{developedBy}</p> : null}
          {disclaimer ? <p className="about-dialog__disclaimer">{disclaimer}</p> : null}
        </div>
      </div>
    </div>,
    document.body,
  )
}
