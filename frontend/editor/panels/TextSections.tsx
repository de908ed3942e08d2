// The text panel's sections: the content with its counter, the font, and the size in points.

import { useState, type KeyboardEvent, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { AVAILABLE_FONTS, MAX_TEXT_LENGTH } from '../../foundation/model'
import { isolateRun } from '../../foundation/i18n/config'
import { takePaste } from './fields'
import { PanelMessage } from './PanelMessage'
import { UnprintableNote } from './UnprintableNote'
import type { TimedMessage } from './useTimedMessage'
import {
  APPROACHING_LIMIT_LENGTH,
  MAX_FONT_SIZE_PT,
  MIN_FONT_SIZE_PT,
  checkText,
  fieldText,
  parseFieldNumber,
} from './textRules'

export interface TextContentSectionProps {
  text: string
  onText: (text: string) => void
  /** Says what was cut or cleaned from the text. */
  message: TimedMessage
  textArea: RefObject<HTMLTextAreaElement | null>
}

/** The text, cleaned of control characters and cut at the maximum length as it is typed. */
export function TextContentSection({ text, onText, message, textArea }: TextContentSectionProps) {
  const { t } = useTranslation()

  const changeText = (typed: string) => {
    const checked = checkText(typed)
    onText(checked.text)
    if (checked.kind === 'truncated') {
      message.show(t('validation.textExceedsMaxLength', { max: checked.max, count: checked.max }))
    } else if (checked.kind === 'cleaned') {
      message.show(
        checked.removed === 1
          ? t('validation.controlCharacterRemoved', { char: checked.names })
          : t('validation.controlCharactersRemoved', { count: checked.removed, chars: checked.names }),
      )
    } else {
      message.clear()
    }
  }

  return (
    <div className="panel-field">
      <label htmlFor="text-content" className="panel-field-label">
        {t('textEditor.textContent')}
      </label>
      <textarea
        id="text-content"
        ref={textArea}
        className="panel-textarea"
        rows={3}
        placeholder={t('textEditor.placeholder', { example: t('textEditor.placeholderExample') })}
        value={text}
        aria-invalid={message.message !== null}
        aria-describedby={message.message !== null ? 'text-content-message' : undefined}
        onChange={(event) => changeText(event.target.value)}
      />
      <p className="panel-counter">
        {t('textEditor.characters', { current: text.length, max: MAX_TEXT_LENGTH, count: MAX_TEXT_LENGTH })}
        {text.length > APPROACHING_LIMIT_LENGTH && (
          <span className="panel-counter-warning"> {t('textEditor.approachingLimit')}</span>
        )}
      </p>
      <PanelMessage id="text-content-message" message={message} />
      <UnprintableNote text={text} />
    </div>
  )
}

// The same nodes every time, so a keystroke does not compare fifty-seven options again.
const FONT_OPTIONS = AVAILABLE_FONTS.map((font) => (
  <option key={font.value} value={font.value}>
    {font.label}
  </option>
))

/** The font list; a stored font that is not in it is shown as the first entry. */
export function TextFontSection({ font, onFont }: { font: string; onFont: (font: string) => void }) {
  const { t } = useTranslation()
  return (
    <div className="panel-field">
      <label htmlFor="text-font" className="panel-field-label">
        {t('textEditor.font')}
      </label>
      <select id="text-font" className="panel-select" value={font} onChange={(event) => onFont(event.target.value)}>
        {!AVAILABLE_FONTS.some((known) => known.value === font) && <option value={font}>{font}</option>}
        {FONT_OPTIONS}
      </select>
    </div>
  )
}

export interface TextSizeSectionProps {
  /** The element shown; another one refills the field. */
  elementId: string
  fontSize: number
  onFontSize: (fontSize: number) => void
  message: TimedMessage
}

/** The size in points: judged as typed, stored limited to the range when the field is left. */
export function TextSizeSection({ elementId, fontSize, onFontSize, message }: TextSizeSectionProps) {
  const { t } = useTranslation()
  const [sizeText, setSizeText] = useState(() => fieldText(fontSize))

  // A new stored size (or another element) replaces the text in the render that brings it.
  const [shownSize, setShownSize] = useState({ id: elementId, size: fontSize })
  if (shownSize.id !== elementId || !Object.is(shownSize.size, fontSize)) {
    setShownSize({ id: elementId, size: fontSize })
    setSizeText(fieldText(fontSize))
  }

  const typeSize = (text: string) => {
    setSizeText(text)
    if (text !== '' && parseFieldNumber(text) === null) message.show(t('validation.fontSizeMustBeNumber'))
    else message.clear()
  }

  const commitSize = (text: string) => {
    const value = parseFieldNumber(text)
    if (value === null) {
      setSizeText(fieldText(fontSize))
      message.clear()
      return
    }
    const clamped = Math.max(MIN_FONT_SIZE_PT, Math.min(MAX_FONT_SIZE_PT, value))
    setSizeText(fieldText(clamped))
    onFontSize(clamped)
    if (clamped !== value) {
      message.show(t('validation.fontSizeClamped', { value: clamped, min: MIN_FONT_SIZE_PT, max: MAX_FONT_SIZE_PT }))
    } else {
      message.clear()
    }
  }

  const sizeKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault()
      event.currentTarget.blur()
    }
  }

  return (
    <div className="panel-field">
      <label htmlFor="text-size" className="panel-field-label">
        {t('textEditor.fontSize')} ({isolateRun(t('textEditor.points', { value: fontSize }))})
      </label>
      <input
        id="text-size"
        className="panel-input"
        type="text"
        inputMode="decimal"
        value={sizeText}
        aria-invalid={message.message !== null}
        aria-describedby={message.message !== null ? 'text-size-message' : undefined}
        onChange={(event) => typeSize(event.target.value)}
        onBlur={(event) => commitSize(event.currentTarget.value)}
        onPaste={(event) => {
          const pasted = takePaste(event)
          if (pasted === null) return
          if (parseFieldNumber(pasted) === null) {
            message.show(t('validation.fontSizeMustBeNumber'))
            return
          }
          commitSize(pasted)
          event.currentTarget.blur()
        }}
        onKeyDown={sizeKeyDown}
      />
      <PanelMessage id="text-size-message" message={message} />
    </div>
  )
}
