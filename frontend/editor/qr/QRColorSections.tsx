import { useTranslation } from 'react-i18next'
import type { RgbColor } from '../../foundation/model/types'
import { ColorPicker } from '../color'
import {
  GRADIENT_DIRECTION_OPTIONS,
  gradientEnds,
  parseTransparency,
  withBackground,
  withColorMode,
  withGradientEdit,
} from './options'
import type { QRSectionProps } from './section'

/** Solid or gradient, the foreground or gradient colours, the background and its transparency. */
export function QRColorSections({ shown, edit, id }: QRSectionProps) {
  const { t } = useTranslation()
  const [startColor, endColor] = gradientEnds(shown)

  const chooseMode = (mode: 'solid' | 'gradient') =>
    edit((current) => {
      const next = withColorMode(current, mode)
      return next !== current ? next : null
    })

  return (
    <>
      <div className="qr-editor-section" role="group" aria-labelledby={id('mode-label')}>
        <div id={id('mode-label')} className="qr-editor-label">
          {t('qrEditor.colorStyle', 'Color Style')}
        </div>
        <div className="qr-mode-group" role="radiogroup" aria-labelledby={id('mode-label')}>
          {(['solid', 'gradient'] as const).map((mode) => (
            <button
              key={mode}
              type="button"
              role="radio"
              aria-checked={shown.colorMode === mode}
              tabIndex={shown.colorMode === mode ? 0 : -1}
              className={`qr-mode-button${shown.colorMode === mode ? ' active' : ''}`}
              onClick={() => chooseMode(mode)}
              onKeyDown={(event) => {
                if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(event.key)) return
                event.preventDefault()
                const other = mode === 'solid' ? 'gradient' : 'solid'
                chooseMode(other)
                const group = event.currentTarget.parentElement
                group?.querySelector<HTMLButtonElement>(`[data-mode="${other}"]`)?.focus()
              }}
              data-mode={mode}
            >
              {mode === 'solid' ? t('qrEditor.solid', 'Solid') : t('qrEditor.gradient', 'Gradient')}
            </button>
          ))}
        </div>
      </div>

      {shown.colorMode === 'gradient' ? (
        <div className="qr-editor-section" role="group" aria-label={t('qrEditor.gradient', 'Gradient')}>
          <ColorPicker
            label={t('qrEditor.gradientStart', 'Gradient Start')}
            color={startColor}
            onChange={(color: RgbColor) => edit((current) => withGradientEdit(current, { startColor: color }))}
          />
          <ColorPicker
            label={t('qrEditor.gradientEnd', 'Gradient End')}
            color={endColor}
            onChange={(color: RgbColor) => edit((current) => withGradientEdit(current, { endColor: color }))}
          />
          <label className="qr-editor-label" htmlFor="qr-gradient-direction">
            {t('qrEditor.gradientDirection', 'Gradient Direction')}
          </label>
          <select
            id="qr-gradient-direction"
            className="qr-editor-select"
            value={shown.gradient?.direction ?? 'diagonal'}
            onChange={(event) => {
              const direction = GRADIENT_DIRECTION_OPTIONS.find((o) => o.value === event.target.value)?.value
              if (direction) edit((current) => withGradientEdit(current, { direction }))
            }}
          >
            {GRADIENT_DIRECTION_OPTIONS.map((o) => (
              <option key={o.value} value={o.value}>
                {t(o.labelKey, o.fallback)}
              </option>
            ))}
          </select>
        </div>
      ) : (
        <div className="qr-editor-section" role="group" aria-label={t('qrEditor.foregroundColor', 'Foreground Color')}>
          <ColorPicker
            label={t('qrEditor.foregroundColor', 'Foreground Color')}
            color={shown.foregroundColor}
            colorType="foreground"
            backgroundColor={shown.backgroundColor}
            onChange={(color: RgbColor) => edit((current) => ({ ...current, foregroundColor: color }))}
          />
        </div>
      )}

      <div className="qr-editor-section" role="group" aria-label={t('qrEditor.backgroundColor', 'Background Color')}>
        <ColorPicker
          label={t('qrEditor.backgroundColor', 'Background Color')}
          color={shown.backgroundColor}
          colorType="background"
          onChange={(color: RgbColor) => edit((current) => withBackground(current, color))}
        />
      </div>

      <div className="qr-editor-section" role="group" aria-labelledby={id('transparency-label')}>
        <label id={id('transparency-label')} className="qr-editor-label" htmlFor="qr-transparency">
          {t('qrEditor.transparency', 'Transparency')}: {shown.transparency ?? 0}%
        </label>
        <input
          id="qr-transparency"
          className="qr-editor-slider"
          type="range"
          min={0}
          max={100}
          step={1}
          value={shown.transparency ?? 0}
          onChange={(event) => {
            const transparency = parseTransparency(event.target.value)
            edit((current) => ({ ...current, transparency }))
          }}
        />
        <div className="qr-editor-row">
          <button
            type="button"
            className="qr-editor-button"
            onClick={() => edit((current) => ({ ...current, transparency: 0 }))}
          >
            {t('qrEditor.opaque', 'Opaque')}
          </button>
          <button
            type="button"
            className="qr-editor-button"
            onClick={() => edit((current) => ({ ...current, transparency: 100 }))}
          >
            {t('qrEditor.transparent', 'Transparent')}
          </button>
        </div>
      </div>
    </>
  )
}
