// Edits the selected text element: content, font, size, colour and place.

import { useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import {
  AVAILABLE_FONTS,
  ERROR_MESSAGE_TIMEOUT,
  MAX_TEXT_LENGTH,
  createInitialTextElement,
  validatePosition,
  type Position,
  type StoredTextElement,
} from '../../foundation/model'
import type { PositionBounds } from '../context'
import { useElementActions, useElementSelectionState, useTextElements } from '../context'
import { ColorPicker } from '../color'
import { PositionInput } from './PositionInput'
import { ElementSelect } from './ElementSelect'
import { PanelMessage } from './PanelMessage'
import { UnprintableNote } from './UnprintableNote'
import { useElementEditor } from './useElementEditor'
import { useTimedMessage } from './useTimedMessage'
import {
  APPROACHING_LIMIT_LENGTH,
  MAX_FONT_SIZE_PT,
  MIN_FONT_SIZE_PT,
  checkText,
  cutLabel,
  fieldText,
  parseFieldNumber,
} from './textRules'
import { clampPositionWithNotice, useEscapeOrder, useFocusOnNewId, useSelectionGuard } from './shared'
import { isolateRun } from '../../foundation/i18n/config'

export interface TextEditorProps {
  element: StoredTextElement | null
  onChange: (element: StoredTextElement) => void
  positionBounds: PositionBounds
}

// The same nodes every time, so a keystroke does not compare fifty-seven options again.
const FONT_OPTIONS = AVAILABLE_FONTS.map((font) => (
  <option key={font.value} value={font.value}>
    {font.label}
  </option>
))

export function TextEditor({ element: given, onChange, positionBounds }: TextEditorProps) {
  const { t } = useTranslation()
  const textElements = useTextElements()
  const { selectedTextIndex } = useElementSelectionState()
  const { selectText } = useElementActions()
  const { element, handleChange } = useElementEditor(given, createInitialTextElement, onChange)
  const [sizeText, setSizeText] = useState(() => fieldText(element.font_size))
  const textMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const sizeMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const positionMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const textArea = useRef<HTMLTextAreaElement>(null)

  // A new stored size (or another element) replaces the text in the render that brings it.
  const [shownSize, setShownSize] = useState({ id: element.id, size: element.font_size })
  if (shownSize.id !== element.id || !Object.is(shownSize.size, element.font_size)) {
    setShownSize({ id: element.id, size: element.font_size })
    setSizeText(fieldText(element.font_size))
  }

  useSelectionGuard(selectedTextIndex, textElements.length, selectText)
  useFocusOnNewId(element.id, textArea)
  useEscapeOrder([textMessage, sizeMessage, positionMessage])

  const changeText = (text: string) => {
    const checked = checkText(text)
    handleChange({ text: checked.text })
    if (checked.kind === 'truncated') {
      textMessage.show(t('validation.textExceedsMaxLength', { max: checked.max, count: checked.max }))
    } else if (checked.kind === 'cleaned') {
      textMessage.show(
        checked.removed === 1
          ? t('validation.controlCharacterRemoved', { char: checked.names })
          : t('validation.controlCharactersRemoved', { count: checked.removed, chars: checked.names }),
      )
    } else {
      textMessage.clear()
    }
  }

  const typeSize = (text: string) => {
    setSizeText(text)
    if (text !== '' && parseFieldNumber(text) === null) sizeMessage.show(t('validation.fontSizeMustBeNumber'))
    else sizeMessage.clear()
  }

  const commitSize = (text: string) => {
    const value = parseFieldNumber(text)
    if (value === null) {
      setSizeText(fieldText(element.font_size))
      sizeMessage.clear()
      return
    }
    const clamped = Math.max(MIN_FONT_SIZE_PT, Math.min(MAX_FONT_SIZE_PT, value))
    setSizeText(fieldText(clamped))
    handleChange({ font_size: clamped })
    if (clamped !== value) {
      sizeMessage.show(
        t('validation.fontSizeClamped', { value: clamped, min: MIN_FONT_SIZE_PT, max: MAX_FONT_SIZE_PT }),
      )
    } else {
      sizeMessage.clear()
    }
  }

  const pasteSize = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault()
    const pasted = event.clipboardData.getData('text').trim()
    if (pasted === '') return
    if (parseFieldNumber(pasted) === null) {
      sizeMessage.show(t('validation.fontSizeMustBeNumber'))
      return
    }
    commitSize(pasted)
    event.currentTarget.blur()
  }

  const sizeKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault()
      event.currentTarget.blur()
    }
  }

  const changePosition = (position: Position) =>
    handleChange({ position: clampPositionWithNotice(position, positionBounds, validatePosition, positionMessage, t) })

  const defaultLabel = t('textEditor.defaultLabel')
  const entryLabel = (text: StoredTextElement, index: number) =>
    `${cutLabel(text.text || `${defaultLabel} ${index + 1}`)} (${isolateRun(t('textEditor.points', { value: text.font_size }))})`
  const listIndex = clampIndex(selectedTextIndex, textElements.length)

  return (
    <div className="element-editor text-editor">
      <ElementSelect
        id="text-select"
        label={t('textEditor.selectTextElement')}
        elements={textElements}
        value={listIndex}
        onSelect={selectText}
        optionLabel={entryLabel}
        editingLabel={t('textEditor.editing')}
        editingText={cutLabel(element.text || defaultLabel)}
      />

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
          value={element.text}
          aria-invalid={textMessage.message !== null}
          aria-describedby={textMessage.message !== null ? 'text-content-message' : undefined}
          onChange={(event) => changeText(event.target.value)}
        />
        <p className="panel-counter">
          {t('textEditor.characters', { current: element.text.length, max: MAX_TEXT_LENGTH, count: MAX_TEXT_LENGTH })}
          {element.text.length > APPROACHING_LIMIT_LENGTH && (
            <span className="panel-counter-warning"> {t('textEditor.approachingLimit')}</span>
          )}
        </p>
        <PanelMessage id="text-content-message" message={textMessage} />
        <UnprintableNote text={element.text} />
      </div>

      <div className="panel-field">
        <label htmlFor="text-font" className="panel-field-label">
          {t('textEditor.font')}
        </label>
        <select
          id="text-font"
          className="panel-select"
          value={element.font}
          onChange={(event) => handleChange({ font: event.target.value })}
        >
          {!AVAILABLE_FONTS.some((font) => font.value === element.font) && (
            <option value={element.font}>{element.font}</option>
          )}
          {FONT_OPTIONS}
        </select>
      </div>

      <div className="panel-field">
        <label htmlFor="text-size" className="panel-field-label">
          {t('textEditor.fontSize')} ({isolateRun(t('textEditor.points', { value: element.font_size }))})
        </label>
        <input
          id="text-size"
          className="panel-input"
          type="text"
          inputMode="decimal"
          value={sizeText}
          aria-invalid={sizeMessage.message !== null}
          aria-describedby={sizeMessage.message !== null ? 'text-size-message' : undefined}
          onChange={(event) => typeSize(event.target.value)}
          onBlur={(event) => commitSize(event.currentTarget.value)}
          onPaste={pasteSize}
          onKeyDown={sizeKeyDown}
        />
        <PanelMessage id="text-size-message" message={sizeMessage} />
      </div>

      <ColorPicker
        label={t('textEditor.color')}
        color={element.color}
        onChange={(color) => handleChange({ color })}
        colorType="text"
      />

      <PositionInput
        position={element.position}
        onChange={changePosition}
        minX={positionBounds.minX}
        maxX={positionBounds.maxX}
        minY={positionBounds.minY}
        maxY={positionBounds.maxY}
      />
      <PanelMessage id="text-position-message" message={positionMessage} />
    </div>
  )
}

/** The selected index limited to the list; 0 for an empty list or no selection. */
export function clampIndex(index: number | null, length: number): number {
  if (length <= 0 || index === null || !Number.isFinite(index)) return 0
  return Math.max(0, Math.min(length - 1, Math.trunc(index)))
}
