// The language choice during start-up: one button per interface language, no way out but a choice.

import { useEffect, useRef } from 'react'
import english from '../../foundation/locales/en/translation.json'
import { restoreFocusWithFallback, useFocusTrap } from '../../foundation/focus'
import { LANGUAGE_NAMES, SUPPORTED_LANGUAGES, type SupportedLanguage } from '../../foundation/i18n/config'
import { LANGUAGE_FLAGS } from '../header/LanguageSwitcher'
import './startup.css'

export interface LanguageSelectionDialogProps {
  isVisible: boolean
  onLanguageSelected: (code: SupportedLanguage) => void
}

/** Shown before any language is chosen, so always in English. */
const TITLE = english.languageDialog.title || 'Select Language'

export function LanguageSelectionDialog({ isVisible, onLanguageSelected }: LanguageSelectionDialogProps) {
  const dialogRef = useRef<HTMLDivElement>(null)
  useFocusTrap(dialogRef, { enabled: isVisible })
  useReturnFocus(isVisible)

  if (!isVisible) return null
  return (
    <div className="language-selection-dialog" data-testid="language-selection-dialog">
      <div
        ref={dialogRef}
        className="language-selection-dialog__content"
        role="dialog"
        aria-modal="true"
        aria-labelledby="language-selection-dialog-title"
        lang="en"
      >
        <h2 id="language-selection-dialog-title" className="language-selection-dialog__title">
          {TITLE}
        </h2>
        <div className="language-selection-dialog__language-grid">
          {SUPPORTED_LANGUAGES.map((code) => (
            <button
              key={code}
              type="button"
              className="language-selection-dialog__language-button"
              aria-label={LANGUAGE_NAMES[code]}
              lang={code}
              onClick={() => onLanguageSelected(code)}
            >
              <span className="language-selection-dialog__flag" aria-hidden="true">
                {LANGUAGE_FLAGS[code]}
              </span>
              <span className="language-selection-dialog__name">{LANGUAGE_NAMES[code]}</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  )
}

/** Remembers what had focus when `open` turned true and gives it back when it turns false. */
export function useReturnFocus(open: boolean): void {
  const previousRef = useRef<Element | null>(null)
  useEffect(() => {
    if (!open) return
    previousRef.current = document.activeElement
    return () => {
      const previous = previousRef.current
      previousRef.current = null
      // After the dialog has left the page, so focus does not land inside it again.
      setTimeout(() => restoreFocusWithFallback(previous), 0)
    }
  }, [open])
}
