// The X and Y fields of an element's place in millimetres inside the margin area.

import { useState, type ClipboardEvent, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { Position } from '../../foundation/model'
import { DecimalField } from './DecimalField'
import { fieldText, parseFieldNumber } from './textRules'

export interface PositionInputProps {
  position: Position
  onChange: (position: Position) => void
  minX?: number
  maxX?: number
  minY?: number
  maxY?: number
  label?: string
}

type Axis = 'x' | 'y'

/** A coordinate as the field shows it: to one decimal, like the field's step, in the language's notation. */
export function formatCoordinate(value: number): string {
  return fieldText(value, 1)
}

const textsOf = (position: Position) => ({ x: formatCoordinate(position.x), y: formatCoordinate(position.y) })

export function PositionInput({
  position,
  onChange,
  minX = 0,
  maxX = 210,
  minY = 0,
  maxY = 297,
  label,
}: PositionInputProps) {
  const { t, i18n } = useTranslation()
  const [texts, setTexts] = useState(() => textsOf(position))
  // A new position, or a new interface language, replaces the texts in the render that brings it.
  const [shown, setShown] = useState({ x: position.x, y: position.y, lng: i18n.language })
  if (!Object.is(shown.x, position.x) || !Object.is(shown.y, position.y) || shown.lng !== i18n.language) {
    setShown({ x: position.x, y: position.y, lng: i18n.language })
    setTexts(textsOf(position))
  }

  const bounds: Record<Axis, [number, number]> = { x: [minX, maxX], y: [minY, maxY] }

  const commit = (axis: Axis, text: string) => {
    const value = parseFieldNumber(text)
    // The shown, rounded text left as it was is no edit: the exact coordinate stays.
    if (value === null || text.trim() === formatCoordinate(position[axis])) {
      setTexts((current) => ({ ...current, [axis]: formatCoordinate(position[axis]) }))
      return
    }
    const [min, max] = bounds[axis]
    const clamped = Math.max(min, Math.min(max, value))
    setTexts((current) => ({ ...current, [axis]: formatCoordinate(clamped) }))
    // Leaving a field without changing it is no edit (and no undo step).
    if (clamped !== position[axis]) onChange({ ...position, [axis]: clamped })
  }

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault()
      event.currentTarget.blur()
    }
  }

  const onPaste = (axis: Axis) => (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault()
    const pasted = event.clipboardData.getData('text').trim()
    if (parseFieldNumber(pasted) === null) return
    setTexts((current) => ({ ...current, [axis]: pasted }))
    commit(axis, pasted)
  }

  const field = (axis: Axis) => {
    const [min, max] = bounds[axis]
    // A text that cannot be read stays as typed until the field is left, marked as such.
    const invalid = texts[axis].trim() !== '' && parseFieldNumber(texts[axis]) === null
    return (
      <div className="position-input-group">
        <label htmlFor={`position-${axis}`}>{t(axis === 'x' ? 'textEditor.x' : 'textEditor.y')}:</label>
        <DecimalField
          id={`position-${axis}`}
          data-testid={`position-${axis}`}
          name={`position-${axis}`}
          className="position-input"
          min={min}
          max={max}
          step={0.1}
          text={texts[axis]}
          invalid={invalid}
          aria-describedby={invalid ? `position-${axis}-invalid` : undefined}
          onText={(text) => setTexts((current) => ({ ...current, [axis]: text }))}
          onBlur={(event) => commit(axis, event.currentTarget.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste(axis)}
        />
        {invalid && (
          <span id={`position-${axis}-invalid`} className="field-invalid-note" role="status">
            {t('validation.valueMustBeNumber')}
          </span>
        )}
      </div>
    )
  }

  return (
    <fieldset className="position-input">
      <legend className="panel-field-label">{label ?? t('textEditor.position')}</legend>
      <div className="position-input-row">
        {field('x')}
        {field('y')}
      </div>
    </fieldset>
  )
}
