// A number field that takes the interface language's decimal separator. The browser's own
// number input drops a text it cannot read ("12,5" in a German interface) without a word, so
// the field is a text input: what the user types stays in it, and the editor that owns it
// judges the text with `parseDecimal` and says what is wrong.

import type { InputHTMLAttributes, KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { formatDecimalInput, parseDecimal } from '../../foundation/i18n/decimal'

export interface DecimalFieldProps
  extends Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'onChange' | 'min' | 'max' | 'step'> {
  /** The field's text, as typed or as last shown. */
  text: string
  /** A new text: typed, or stepped by the arrow keys. */
  onText: (text: string) => void
  min: number
  max: number
  /** The arrow keys' step (1 unless given). */
  step?: number
  invalid?: boolean
  ref?: React.Ref<HTMLInputElement>
}

function decimalsOf(step: number): number {
  const [, fraction = ''] = String(step).split('.')
  return fraction.length
}

export function DecimalField({ text, onText, min, max, step = 1, invalid = false, onKeyDown, ...rest }: DecimalFieldProps) {
  const { i18n } = useTranslation()
  const lng = i18n.language
  const value = parseDecimal(text, lng)

  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(event)
    if (event.defaultPrevented || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return
    event.preventDefault()
    const base = value ?? min
    const moved = event.key === 'ArrowUp' ? base + step : base - step
    const stepped = Math.max(min, Math.min(max, Math.round(moved / step) * step))
    onText(formatDecimalInput(stepped, lng, decimalsOf(step)))
  }

  return (
    <input
      {...rest}
      type="text"
      inputMode="decimal"
      role="spinbutton"
      autoComplete="off"
      spellCheck={false}
      aria-valuemin={min}
      aria-valuemax={max}
      aria-valuenow={value ?? undefined}
      aria-invalid={invalid}
      value={text}
      onChange={(event) => onText(event.target.value)}
      onKeyDown={keyDown}
    />
  )
}
