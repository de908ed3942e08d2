import { memo, useEffect, useRef, useState, type ChangeEvent } from 'react'
import type { RgbColor } from '../../foundation/model/types'
import { displayColor, hexToRgb, rgbToHex, sameColor } from './colors'
import { WHITE_BACKGROUND, getContrastRatio, getContrastWarning } from './contrast'
import { BACKGROUND_COLOR_PRESETS, PRESET_COLORS, type ColorSwatch } from './presets'
import './ColorPicker.css'

export type ColorType = 'text' | 'foreground' | 'background'

export interface ColorPickerProps {
  /** Shown above the picker and used to build the element ids. */
  label: string
  color: RgbColor
  onChange: (color: RgbColor) => void
  /** "text" and "foreground" get a contrast warning; "background" gets the light swatches. */
  colorType?: ColorType
  /** What a "text" or "foreground" colour is read against; white when absent. */
  backgroundColor?: RgbColor
  presets?: readonly ColorSwatch[]
}

export const INVALID_HEX_MESSAGE = 'Invalid hex format (use #RRGGBB)'
const SIX_DIGITS = /^#?[0-9a-fA-F]{6}$/

/** Ids must not carry blanks, and translated labels may. */
export function colorPickerIdBase(label: string): string {
  return label.toLowerCase().trim().replace(/\s+/g, '-')
}

function ColorPickerComponent({ label, color, onChange, colorType, backgroundColor, presets }: ColorPickerProps) {
  const shown = displayColor(color)
  const hex = rgbToHex(shown)
  const [hexText, setHexText] = useState(hex)
  const [error, setError] = useState('')

  useEffect(() => {
    setHexText(hex)
    setError('')
  }, [hex])

  const swatches = presets ?? (colorType === 'background' ? BACKGROUND_COLOR_PRESETS : PRESET_COLORS)
  const idBase = colorPickerIdBase(label)
  const wheelId = `${idBase}-color-wheel`
  const wheel = useRef<HTMLInputElement>(null)
  const hexId = `${idBase}-hex`

  let warning: string | null = null
  if (colorType === 'text' || colorType === 'foreground') {
    warning = getContrastWarning(getContrastRatio(shown, displayColor(backgroundColor ?? WHITE_BACKGROUND)))
  }

  const chooseSwatch = (preset: ColorSwatch) => {
    onChange([...preset.rgb] as RgbColor)
    setHexText(preset.hex)
    setError('')
  }

  const chooseFromWheel = (event: ChangeEvent<HTMLInputElement>) => {
    const text = event.target.value
    let picked: RgbColor
    try {
      picked = hexToRgb(text)
    } catch {
      return
    }
    onChange(picked)
    setHexText(text)
    setError('')
  }

  const commitHex = () => {
    const text = hexText.trim()
    if (text === '') {
      setHexText(hex)
      setError('')
      return
    }
    if (!SIX_DIGITS.test(text)) {
      setError(INVALID_HEX_MESSAGE)
      return
    }
    const withHash = text.startsWith('#') ? text : `#${text}`
    setHexText(withHash)
    setError('')
    onChange(hexToRgb(withHash))
  }

  return (
    <div className={`color-picker${colorType ? ` color-picker--${colorType}` : ''}`}>
      <div className="color-picker-label">{label}</div>
      <div className="color-palette color-palette-grid">
        {swatches.map((preset) => (
          <button
            key={`${preset.name}-${preset.hex}`}
            type="button"
            className={`color-swatch${sameColor(preset.rgb, shown) ? ' selected' : ''}`}
            style={{ backgroundColor: preset.hex }}
            title={preset.name}
            aria-label={`Select ${preset.name} color`}
            aria-pressed={sameColor(preset.rgb, shown)}
            onClick={() => chooseSwatch(preset)}
          />
        ))}
      </div>
      <div className="color-wheel-section">
        <div className="color-wheel-group">
          <label className="color-wheel-label" htmlFor={wheelId}>
            Color Wheel
          </label>
          <span className="color-wheel-control">
            <input
              id={wheelId}
              ref={wheel}
              className="color-wheel-input"
              type="color"
              value={hex}
              aria-label={`${label} color wheel`}
              onChange={chooseFromWheel}
            />
            {/* The webview never lets Tab reach a colour input: a button over it takes the
                keyboard's focus and opens the same chooser. The pointer goes through to the input. */}
            <button
              type="button"
              className="color-wheel-key"
              aria-label={`Open ${label} color wheel`}
              onClick={() => wheel.current?.click()}
            />
          </span>
        </div>
      </div>
      <div className="hex-input-group">
        <label className="hex-label" htmlFor={hexId}>
          Hex
        </label>
        <input
          id={hexId}
          className="hex-input"
          type="text"
          value={hexText}
          placeholder="#RRGGBB"
          spellCheck={false}
          autoComplete="off"
          aria-label={`${label} hex color value`}
          aria-invalid={error !== ''}
          onChange={(event) => {
            setHexText(event.target.value)
            setError('')
          }}
          onBlur={commitHex}
        />
        {error !== '' && (
          <div className="error-message" role="alert">
            {error}
          </div>
        )}
        {warning !== null && (
          <div className="contrast-warning" role="alert" aria-live="polite">
            {warning}
          </div>
        )}
      </div>
      <div className="color-preview" style={{ backgroundColor: hex }} aria-label={`${label} color preview`} role="img" />
    </div>
  )
}

function sameProps(a: ColorPickerProps, b: ColorPickerProps): boolean {
  return (
    a.label === b.label &&
    a.onChange === b.onChange &&
    a.colorType === b.colorType &&
    a.presets === b.presets &&
    sameColor(a.color, b.color) &&
    (a.backgroundColor === b.backgroundColor || sameColor(a.backgroundColor, b.backgroundColor))
  )
}

/** One picker for every colour of the design; redrawn only when its properties change. */
export const ColorPicker = memo(ColorPickerComponent, sameProps)
