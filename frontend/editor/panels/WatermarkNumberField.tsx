// A number field of the watermark panel (font size, opacity): the text as typed, judged on
// every change; a value outside the range is stored limited, with a notice that leaves by
// itself, and a text that is no number keeps the stored value and says so.

import { useEffect, useRef, useState, type ReactNode } from 'react'
import { DecimalField } from './DecimalField'
import { takePaste } from './fields'
import { fieldText, parseFieldNumber } from './textRules'

export const WATERMARK_NOTICE_MS = 3000

/**
 * A field's text read as a number the way the watermark fields judge it (the language's decimal
 * separator or the point); an empty field is 0, a text that is no number NaN.
 */
function readNumber(text: string): number {
  return text.trim() === '' ? 0 : (parseFieldNumber(text) ?? Number.NaN)
}

/**
 * A message that a timer can take away; one timer per message. The panel keeps them, so that a
 * message outlives its field while the watermark is switched off.
 */
export function useTimedText() {
  const [text, setText] = useState<string | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null)
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current)
    timer.current = null
  }
  const clearLater = () => {
    cancel()
    timer.current = setTimeout(() => {
      timer.current = null
      setText(null)
    }, WATERMARK_NOTICE_MS)
  }
  useEffect(() => cancel, [])
  return {
    text,
    show: (value: string) => setText(value),
    clear: () => {
      cancel()
      setText(null)
    },
    cancel,
    clearLater,
  }
}

export type TimedText = ReturnType<typeof useTimedText>

export interface WatermarkNumberFieldProps {
  id: string
  label: ReactNode
  min: number
  max: number
  step?: number
  /** The stored value; leaving the field shows it again. */
  value: number
  /** The field's text, kept by the panel, which fills it when another watermark comes in. */
  text: string
  onText: (text: string) => void
  /** Stores a value inside the range. */
  onValue: (value: number) => void
  /** A value outside the range limited to it. */
  clamp: (value: number) => number
  notANumber: string
  /** The notice for a value that had to be limited. */
  clampedNotice: (clamped: number) => string
  error: TimedText
  notice: TimedText
}

export function WatermarkNumberField({
  id,
  label,
  min,
  max,
  step,
  value,
  text,
  onText,
  onValue,
  clamp,
  notANumber,
  clampedNotice,
  error,
  notice,
}: WatermarkNumberFieldProps) {
  const judge = (typed: string) => {
    const read = readNumber(typed)
    if (Number.isNaN(read) || (typed.trim() !== '' && !Number.isFinite(read))) {
      error.show(notANumber)
      notice.clear()
      return
    }
    if (read < min || read > max) {
      const clamped = clamp(read)
      onValue(clamped)
      notice.show(clampedNotice(clamped))
      notice.clearLater()
      error.clear()
      return
    }
    onValue(read)
    error.clear()
    notice.clear()
  }

  return (
    <div className="watermark-control">
      <label htmlFor={id}>{label}</label>
      <DecimalField
        id={id}
        className="panel-input"
        min={min}
        max={max}
        step={step}
        text={text}
        invalid={error.text !== null}
        onText={(typed) => {
          onText(typed)
          judge(typed)
        }}
        onPaste={(event) => {
          const pasted = takePaste(event)
          if (pasted === null) return
          if (parseFieldNumber(pasted) !== null) onText(pasted)
          judge(pasted)
        }}
        onBlur={() => {
          onText(fieldText(value))
          leave(error, notice)
        }}
      />
      {error.text !== null && (
        <div className="error-message" role="alert">
          {error.text}
        </div>
      )}
      {error.text === null && notice.text !== null && (
        <div className="info-message" role="status">
          {notice.text}
        </div>
      )}
    </div>
  )
}

function leave(error: TimedText, notice: TimedText) {
  if (error.text !== null) error.clearLater()
  if (notice.text !== null) notice.clearLater()
}
