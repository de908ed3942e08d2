// The image panel's printed size: width and height in millimetres, each empty for "auto".

import { useState, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { SUCCESS_MESSAGE_TIMEOUT } from '../../foundation/model'
import { DecimalField } from './DecimalField'
import { takePaste } from './fields'
import { PanelMessage } from './PanelMessage'
import { fieldText, parseFieldNumber } from './textRules'
import { useTimedMessage, type TimedMessage } from './useTimedMessage'

export const MAX_IMAGE_WIDTH_MM = 210
export const MAX_IMAGE_HEIGHT_MM = 297

type Dimension = 'width' | 'height'
type Size = Record<Dimension, number | null>

const MAXIMA: Record<Dimension, number> = { width: MAX_IMAGE_WIDTH_MM, height: MAX_IMAGE_HEIGHT_MM }

export interface ImageSizeSectionProps {
  size: Size
  onChange: (change: Partial<Size>) => void
  /** Given the width field, which takes the focus when another element is shown. */
  widthInput: RefObject<HTMLInputElement | null>
}

export function ImageSizeSection({ size, onChange, widthInput }: ImageSizeSectionProps) {
  const { t } = useTranslation()
  const widthMessage = useTimedMessage(SUCCESS_MESSAGE_TIMEOUT)
  const heightMessage = useTimedMessage(SUCCESS_MESSAGE_TIMEOUT)
  const [texts, setTexts] = useState({ width: sizeText(size.width), height: sizeText(size.height) })

  // New stored sizes replace the texts in the render that brings them.
  const [shownSize, setShownSize] = useState({ width: size.width, height: size.height })
  if (!Object.is(shownSize.width, size.width) || !Object.is(shownSize.height, size.height)) {
    setShownSize({ width: size.width, height: size.height })
    // The value just typed comes back as the element's: the field keeps the text as typed ("12,").
    const keep = (dimension: Dimension) =>
      texts[dimension].trim() === '' ? size[dimension] === null : parseFieldNumber(texts[dimension]) === size[dimension]
    setTexts({
      width: keep('width') ? texts.width : sizeText(size.width),
      height: keep('height') ? texts.height : sizeText(size.height),
    })
  }

  const messages: Record<Dimension, TimedMessage> = { width: widthMessage, height: heightMessage }

  const changeDimension = (dimension: Dimension, text: string) => {
    setTexts((current) => ({ ...current, [dimension]: text }))
    const message = messages[dimension]
    if (text.trim() === '') {
      message.clear()
      onChange({ [dimension]: null })
      return
    }
    const value = parseFieldNumber(text)
    if (value === null) {
      message.show(t('validation.valueMustBeNumber'))
      return
    }
    const max = MAXIMA[dimension]
    const clamped = Math.max(0, Math.min(max, value))
    if (clamped !== value) {
      message.show(t('validation.valueClamped', { max, clamped }))
      setTexts((current) => ({ ...current, [dimension]: sizeText(clamped) }))
    } else {
      message.clear()
    }
    onChange({ [dimension]: clamped })
  }

  const dimensionField = (dimension: Dimension) => (
    <div className="image-size-field">
      <label htmlFor={`image-${dimension}`} className="panel-field-label">
        {t(dimension === 'width' ? 'imageEditor.width' : 'imageEditor.height')}
      </label>
      <div className="image-size-row">
        <DecimalField
          id={`image-${dimension}`}
          ref={dimension === 'width' ? widthInput : undefined}
          className="panel-input"
          min={0}
          max={MAXIMA[dimension]}
          placeholder={t('imageEditor.auto')}
          text={texts[dimension]}
          invalid={messages[dimension].message !== null}
          aria-describedby={messages[dimension].message !== null ? `image-${dimension}-message` : undefined}
          onText={(text) => changeDimension(dimension, text)}
          onPaste={(event) => {
            const pasted = takePaste(event)
            if (pasted === null) return
            if (parseFieldNumber(pasted) === null) messages[dimension].show(t('validation.valueMustBeNumber'))
            else changeDimension(dimension, pasted)
          }}
          onBlur={() => messages[dimension].restart()}
        />
      </div>
      <PanelMessage id={`image-${dimension}-message`} message={messages[dimension]} />
    </div>
  )

  return (
    <fieldset className="panel-field image-size">
      <legend className="panel-field-label">{t('imageEditor.size')}</legend>
      {dimensionField('width')}
      {dimensionField('height')}
      <p className="panel-help">{t('imageEditor.footerAutoResizeHelp')}</p>
    </fieldset>
  )
}

function sizeText(value: number | null): string {
  return value === null ? '' : fieldText(value)
}
