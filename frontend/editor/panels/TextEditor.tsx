// Edits the selected text element: content, font, size, colour and place.

import { useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { ERROR_MESSAGE_TIMEOUT, createInitialTextElement, type StoredTextElement } from '../../foundation/model'
import type { PositionBounds } from '../context'
import { useElementActions, useElementSelectionState, useTextElements } from '../context'
import { ColorPicker } from '../color'
import { ElementSelect } from './ElementSelect'
import { PlaceField } from './fields'
import { TextContentSection, TextFontSection, TextSizeSection } from './TextSections'
import { useElementEditor } from './useElementEditor'
import { useTimedMessage } from './useTimedMessage'
import { cutLabel } from './textRules'
import { useEscapeOrder, useFocusOnNewId, useSelectionGuard } from './shared'
import { isolateRun } from '../../foundation/i18n/config'

export interface TextEditorProps {
  element: StoredTextElement | null
  onChange: (element: StoredTextElement) => void
  positionBounds: PositionBounds
}

export function TextEditor({ element: given, onChange, positionBounds }: TextEditorProps) {
  const { t } = useTranslation()
  const textElements = useTextElements()
  const { selectedTextIndex } = useElementSelectionState()
  const { selectText } = useElementActions()
  const { element, handleChange } = useElementEditor(given, createInitialTextElement, onChange)
  const textMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const sizeMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const positionMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const textArea = useRef<HTMLTextAreaElement>(null)

  useSelectionGuard(selectedTextIndex, textElements.length, selectText)
  useFocusOnNewId(element.id, textArea)
  useEscapeOrder([textMessage, sizeMessage, positionMessage])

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

      <TextContentSection
        text={element.text}
        onText={(text) => handleChange({ text })}
        message={textMessage}
        textArea={textArea}
      />

      <TextFontSection font={element.font} onFont={(font) => handleChange({ font })} />

      <TextSizeSection
        elementId={element.id}
        fontSize={element.font_size}
        onFontSize={(fontSize) => handleChange({ font_size: fontSize })}
        message={sizeMessage}
      />

      <ColorPicker
        label={t('textEditor.color')}
        color={element.color}
        onChange={(color) => handleChange({ color })}
        colorType="text"
      />

      <PlaceField
        messageId="text-position-message"
        position={element.position}
        bounds={positionBounds}
        message={positionMessage}
        onChange={(position) => handleChange({ position })}
      />
    </div>
  )
}

/** The selected index limited to the list; 0 for an empty list or no selection. */
export function clampIndex(index: number | null, length: number): number {
  if (length <= 0 || index === null || !Number.isFinite(index)) return 0
  return Math.max(0, Math.min(length - 1, Math.trunc(index)))
}
