// The watermark panel's working copy: the fields and whether the watermark is on, filled from
// each new property value that is not the panel's own report, and changed by the user with a
// report in the same event. The number fields' texts are filled with it.

import { useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import type { RgbColor, Watermark } from '../../foundation/model'
import { fieldText } from './textRules'

export const WATERMARK_DEFAULTS = Object.freeze({
  font_size: 48,
  color: [128, 128, 128] as RgbColor,
  opacity: 0.3,
  angle: 45,
})

export interface Working {
  enabled: boolean
  fields: Watermark
}

function fieldsFrom(watermark: Partial<Watermark> | null | undefined, defaultText: string): Watermark {
  return {
    text: watermark?.text ?? defaultText,
    font_size: watermark?.font_size ?? WATERMARK_DEFAULTS.font_size,
    color: watermark?.color ? ([...watermark.color] as RgbColor) : ([...WATERMARK_DEFAULTS.color] as RgbColor),
    opacity: watermark?.opacity ?? WATERMARK_DEFAULTS.opacity,
    angle: watermark?.angle ?? WATERMARK_DEFAULTS.angle,
  }
}

function sameFields(a: Watermark, b: Watermark): boolean {
  return (
    a.text === b.text &&
    a.font_size === b.font_size &&
    a.opacity === b.opacity &&
    a.angle === b.angle &&
    a.color.length === b.color.length &&
    a.color.every((component, i) => component === b.color[i])
  )
}

export interface WorkingWatermark {
  working: Working
  /** A change made by the user: shown and reported at once, in the same event. */
  update: (change: (current: Working) => Working) => void
  setField: <K extends keyof Watermark>(key: K, value: Watermark[K]) => void
  fontText: string
  setFontText: (text: string) => void
  opacityText: string
  setOpacityText: (text: string) => void
}

export function useWorkingWatermark(
  watermark: Watermark | null,
  onChange: (watermark: Watermark | null) => void,
): WorkingWatermark {
  const { t } = useTranslation()
  const [working, setWorking] = useState<Working>(() => ({
    enabled: watermark !== null,
    fields: fieldsFrom(watermark, t('watermarkEditor.defaultText')),
  }))
  const [fontText, setFontText] = useState(fieldText(working.fields.font_size))
  const [opacityText, setOpacityText] = useState(fieldText(working.fields.opacity))
  // The latest working state, so two changes before a render both build on the earlier one.
  const workingRef = useRef(working)
  // The record last reported; when it comes back as the property, there is nothing to fill.
  const reported = useRef<Watermark | null | undefined>(undefined)

  // A new property value fills the fields during the render that brings it; the language is
  // read at that moment. Filling never reports.
  const [seen, setSeen] = useState(watermark)
  if (watermark !== seen) {
    setSeen(watermark)
    const current = workingRef.current
    if (watermark !== reported.current) {
      if (watermark === null) {
        if (current.enabled) {
          workingRef.current = { ...current, enabled: false }
          setWorking(workingRef.current)
        }
      } else {
        const incoming = fieldsFrom(watermark, t('watermarkEditor.defaultText'))
        if (!current.enabled || !sameFields(current.fields, incoming)) {
          workingRef.current = { enabled: true, fields: incoming }
          setWorking(workingRef.current)
          setFontText(fieldText(incoming.font_size))
          setOpacityText(fieldText(incoming.opacity))
        }
      }
    }
  }

  const update = (change: (current: Working) => Working) => {
    const current = workingRef.current
    const next = change(current)
    if (next === current) return
    workingRef.current = next
    setWorking(next)
    const record = next.enabled ? { ...next.fields, color: [...next.fields.color] as RgbColor } : null
    reported.current = record
    onChange(record)
  }

  const setField = <K extends keyof Watermark>(key: K, value: Watermark[K]) =>
    update((current) =>
      Object.is(current.fields[key], value) ? current : { ...current, fields: { ...current.fields, [key]: value } },
    )

  return { working, update, setField, fontText, setFontText, opacityText, setOpacityText }
}
