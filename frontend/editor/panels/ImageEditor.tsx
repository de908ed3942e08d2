// Edits the selected image element: loads a PNG or JPEG file after a fixed series of checks,
// previews it, and edits the printed size in millimetres and the place.

import { useEffect, useRef, useState, type ChangeEvent, type ClipboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { ensureError } from '../../foundation/errors'
import {
  ERROR_MESSAGE_TIMEOUT,
  SUCCESS_MESSAGE_TIMEOUT,
  createInitialImageElement,
  validateFileSignature,
  validatePosition,
  type Position,
  type StoredImageElement,
} from '../../foundation/model'
import type { PositionBounds } from '../context'
import { useElementActions, useElementSelectionState, useImageElements } from '../context'
import { PositionInput } from './PositionInput'
import { ElementSelect } from './ElementSelect'
import { PanelMessage } from './PanelMessage'
import { useElementEditor } from './useElementEditor'
import { useTimedMessage, type TimedMessage } from './useTimedMessage'
import { clampPositionWithNotice, useFocusOnNewId, useSelectionGuard } from './shared'
import { fieldText, parseFieldNumber } from './textRules'
import { DecimalField } from './DecimalField'
import { formatDecimal } from '../../foundation/i18n/config'
import { isolateRun } from '../../foundation/i18n/config'

export const MAX_IMAGE_FILE_BYTES = 10 * 1024 * 1024
export const MAX_IMAGE_WIDTH_MM = 210
export const MAX_IMAGE_HEIGHT_MM = 297
export const IMAGE_ACCEPT = 'image/png,image/jpeg,image/jpg'
export const DECODE_FAILED_MESSAGE =
  'Failed to decode image file. The file may be corrupted or in an unsupported format.'

export interface ImageEditorProps {
  element: StoredImageElement | null
  onChange: (element: StoredImageElement) => void
  positionBounds: PositionBounds
}

/** Kilobytes as the panel shows them: bytes ÷ 1024, rounded. */
export function kilobytes(byteCount: number): number {
  return Math.round(byteCount / 1024)
}

type Dimension = 'width' | 'height'

export function ImageEditor({ element: given, onChange, positionBounds }: ImageEditorProps) {
  const { t } = useTranslation()
  const imageElements = useImageElements()
  const { selectedImageIndex } = useElementSelectionState()
  const { selectImage } = useElementActions()
  const { element, handleChange } = useElementEditor(given, createInitialImageElement, onChange)
  const [preview, setPreview] = useState<string | null>(null)
  const [pixelSize, setPixelSize] = useState<{ width: number; height: number } | null>(null)
  const fileMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const widthMessage = useTimedMessage(SUCCESS_MESSAGE_TIMEOUT)
  const heightMessage = useTimedMessage(SUCCESS_MESSAGE_TIMEOUT)
  const positionMessage = useTimedMessage(SUCCESS_MESSAGE_TIMEOUT)
  const [texts, setTexts] = useState({ width: sizeText(element.width), height: sizeText(element.height) })
  const fileInput = useRef<HTMLInputElement>(null)
  const widthInput = useRef<HTMLInputElement>(null)
  const reader = useRef<FileReader | null>(null)
  const picture = useRef<HTMLImageElement | null>(null)
  const alive = useRef(true)
  const elementId = useRef(element.id)
  elementId.current = element.id

  // New stored sizes replace the texts in the render that brings them.
  const [shownSize, setShownSize] = useState({ width: element.width, height: element.height })
  if (!Object.is(shownSize.width, element.width) || !Object.is(shownSize.height, element.height)) {
    setShownSize({ width: element.width, height: element.height })
    // The value just typed comes back as the element's: the field keeps the text as typed ("12,").
    const keep = (dimension: Dimension) =>
      texts[dimension].trim() === ''
        ? element[dimension] === null
        : parseFieldNumber(texts[dimension]) === element[dimension]
    setTexts({
      width: keep('width') ? texts.width : sizeText(element.width),
      height: keep('height') ? texts.height : sizeText(element.height),
    })
  }

  useEffect(() => {
    alive.current = true
    return () => {
      alive.current = false
      stopReader()
      if (picture.current) {
        picture.current.onload = null
        picture.current.onerror = null
        picture.current = null
      }
    }
  }, [])

  // The preview shows the file last chosen for the element on screen; another element drops it.
  const previewFor = useRef(element.id)
  useEffect(() => {
    if (previewFor.current === element.id) return
    previewFor.current = element.id
    stopReader()
    picture.current = null
    setPreview(null)
    setPixelSize(null)
  }, [element.id])

  useSelectionGuard(selectedImageIndex, imageElements.length, selectImage)
  useFocusOnNewId(element.id, widthInput)

  function stopReader() {
    const current = reader.current
    reader.current = null
    if (current && current.readyState === FileReader.LOADING) current.abort()
  }

  const resetFileInput = () => {
    if (fileInput.current) fileInput.current.value = ''
  }

  const clearPreview = () => {
    setPreview(null)
    setPixelSize(null)
  }

  const fail = (text: string, reset: boolean) => {
    fileMessage.show(text)
    if (reset) resetFileInput()
  }

  const decodePreview = (dataUrl: string) => {
    const image = new Image()
    picture.current = image
    image.onload = () => {
      if (!alive.current || picture.current !== image) return
      const { naturalWidth: width, naturalHeight: height } = image
      if (Number.isFinite(width) && Number.isFinite(height) && width > 0 && height > 0) {
        setPixelSize({ width, height })
      } else {
        setPixelSize(null)
        fileMessage.show(t('imageEditor.invalidImageDimensions', 'Image has invalid dimensions'))
      }
    }
    image.onerror = () => {
      if (!alive.current || picture.current !== image) return
      fileMessage.show(DECODE_FAILED_MESSAGE)
      clearPreview()
      resetFileInput()
    }
    image.src = dataUrl
  }

  const startPreview = (file: File) => {
    stopReader()
    const next = new FileReader()
    reader.current = next
    next.onerror = () => {
      if (!alive.current || reader.current !== next) return
      fileMessage.show(t('imageEditor.failedToReadImage'))
      console.error('FileReader error:', `FileReader error: ${next.error?.message || 'Unknown FileReader error'}`)
      clearPreview()
      resetFileInput()
      stopReader()
    }
    next.onload = () => {
      if (!alive.current || reader.current !== next) return
      reader.current = null
      const result = next.result
      if (typeof result !== 'string') {
        fileMessage.show('Error processing image: FileReader returned invalid result')
        clearPreview()
        return
      }
      setPreview(result)
      setPixelSize(null)
      decodePreview(result)
    }
    try {
      next.readAsDataURL(file)
    } catch (thrown) {
      reader.current = null
      fileMessage.show(
        `Error: ${t('imageEditor.failedToReadFileAsDataURL', { error: ensureError(thrown).message })}`,
      )
    }
  }

  const loadFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0]
    if (!file) return
    const forId = elementId.current
    try {
      if (!file.type.startsWith('image/')) {
        fail(t('imageEditor.selectImageFile'), false)
        return
      }
      if (file.size > MAX_IMAGE_FILE_BYTES) {
        fail(t('imageEditor.fileSizeExceeds', { size: formatDecimal(file.size / 1048576, 2) }), true)
        return
      }
      let bytes: Uint8Array
      try {
        bytes = new Uint8Array(await file.arrayBuffer())
      } catch (thrown) {
        const reason = thrown instanceof Error && thrown.message ? thrown.message : 'Unknown error'
        fail(`Error: ${t('imageEditor.failedToReadFile', { error: reason })}`, true)
        return
      }
      if (!alive.current) return
      if (bytes.length === 0) {
        fail(t('imageEditor.emptyFile'), true)
        return
      }
      const signature = validateFileSignature(bytes.subarray(0, 8), file.type)
      if (!signature.isValid) {
        fail(signature.error ?? t('imageEditor.fileSignatureValidationFailed'), true)
        return
      }
      startPreview(file)
      const list = bytes
      if (list.length === 0) {
        fail(t('imageEditor.emptyImageData', 'Image data is empty after conversion'), true)
        return
      }
      // The file belongs to the element it was chosen for; another may be selected by now.
      if (elementId.current !== forId) return
      fileMessage.clear()
      handleChange({ image_data: list })
    } catch (thrown) {
      const error = ensureError(thrown)
      fail(error.message ? `Error: ${error.message}` : t('imageEditor.failedToLoadImage'), true)
    }
  }

  const messages: Record<Dimension, TimedMessage> = { width: widthMessage, height: heightMessage }
  const maxima: Record<Dimension, number> = { width: MAX_IMAGE_WIDTH_MM, height: MAX_IMAGE_HEIGHT_MM }

  const changeDimension = (dimension: Dimension, text: string) => {
    setTexts((current) => ({ ...current, [dimension]: text }))
    const message = messages[dimension]
    if (text.trim() === '') {
      message.clear()
      handleChange({ [dimension]: null })
      return
    }
    const value = parseFieldNumber(text)
    if (value === null) {
      message.show(t('validation.valueMustBeNumber'))
      return
    }
    const max = maxima[dimension]
    const clamped = Math.max(0, Math.min(max, value))
    if (clamped !== value) {
      message.show(t('validation.valueClamped', { max, clamped }))
      setTexts((current) => ({ ...current, [dimension]: sizeText(clamped) }))
    } else {
      message.clear()
    }
    handleChange({ [dimension]: clamped })
  }

  const pasteDimension = (dimension: Dimension) => (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault()
    const pasted = event.clipboardData.getData('text').trim()
    if (pasted === '') return
    if (parseFieldNumber(pasted) === null) {
      messages[dimension].show(t('validation.valueMustBeNumber'))
      return
    }
    changeDimension(dimension, pasted)
  }

  const changePosition = (position: Position) =>
    handleChange({ position: clampPositionWithNotice(position, positionBounds, validatePosition, positionMessage, t) })

  const listIndex =
    imageElements.length === 0
      ? 0
      : Math.max(0, Math.min(imageElements.length - 1, selectedImageIndex ?? 0))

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
          max={maxima[dimension]}
          placeholder={t('imageEditor.auto')}
          text={texts[dimension]}
          invalid={messages[dimension].message !== null}
          aria-describedby={messages[dimension].message !== null ? `image-${dimension}-message` : undefined}
          onText={(text) => changeDimension(dimension, text)}
          onPaste={pasteDimension(dimension)}
          onBlur={() => messages[dimension].restart()}
        />
      </div>
      <PanelMessage id={`image-${dimension}-message`} message={messages[dimension]} />
    </div>
  )

  return (
    <div className="element-editor image-editor">
      <ElementSelect
        id="image-select"
        label={t('imageEditor.selectImageElement')}
        elements={imageElements}
        value={listIndex}
        onSelect={selectImage}
        optionLabel={(image, index) =>
          `${t('imageEditor.image')} ${index + 1} (${isolateRun(t('imageEditor.kilobytes', { value: kilobytes(image.image_data.length) }))})`
        }
        editingLabel={t('imageEditor.editing')}
        editingText={`Image (${kilobytes(element.image_data.length)} KB)`}
      />

      <PanelMessage id="image-file-message" message={fileMessage} />

      <div className="panel-field">
        <span className="panel-field-label">{t('imageEditor.imageFile')}</span>
        <input
          id="image-upload"
          ref={fileInput}
          type="file"
          accept={IMAGE_ACCEPT}
          className="visually-hidden-input"
          tabIndex={-1}
          aria-hidden="true"
          onChange={(event) => void loadFile(event)}
        />
        <div className="image-file-row">
          <button
            type="button"
            className="panel-button"
            aria-label={t('imageEditor.chooseImageAria')}
            onClick={() => fileInput.current?.click()}
          >
            {t('imageEditor.chooseImage')}
          </button>
          {element.image_data.length > 0 && (
            <span className="image-file-size">{isolateRun(t('imageEditor.kilobytes', { value: kilobytes(element.image_data.length) }))}</span>
          )}
        </div>
      </div>

      {preview !== null && (
        <div className="panel-field image-preview">
          <span className="panel-field-label">{t('imageEditor.preview')}</span>
          <img src={preview} alt="Preview" className="image-preview-picture" />
          {pixelSize && (
            <p className="image-preview-size">
              {t('imageEditor.original')}: {isolateRun(t('imageEditor.pixelSize', { width: pixelSize.width, height: pixelSize.height }))}
            </p>
          )}
        </div>
      )}

      <fieldset className="panel-field image-size">
        <legend className="panel-field-label">{t('imageEditor.size')}</legend>
        {dimensionField('width')}
        {dimensionField('height')}
        <p className="panel-help">{t('imageEditor.footerAutoResizeHelp')}</p>
      </fieldset>

      <PositionInput
        position={element.position}
        onChange={changePosition}
        minX={positionBounds.minX}
        maxX={positionBounds.maxX}
        minY={positionBounds.minY}
        maxY={positionBounds.maxY}
      />
      <PanelMessage id="image-position-message" message={positionMessage} />
    </div>
  )
}

function sizeText(value: number | null): string {
  return value === null ? '' : fieldText(value)
}
