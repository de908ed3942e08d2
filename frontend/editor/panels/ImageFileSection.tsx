// The image panel's file: the chooser, the fixed series of checks a chosen file passes before it
// is stored, and the preview of the file last chosen.

import { useRef, type ChangeEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { ensureError } from '../../foundation/errors'
import { formatDecimal, isolateRun } from '../../foundation/i18n/config'
import { ERROR_MESSAGE_TIMEOUT, validateFileSignature, type StoredImageElement } from '../../foundation/model'
import { PanelMessage } from './PanelMessage'
import { useImagePreview } from './useImagePreview'
import { useTimedMessage } from './useTimedMessage'

export const MAX_IMAGE_FILE_BYTES = 10 * 1024 * 1024
export const IMAGE_ACCEPT = 'image/png,image/jpeg,image/jpg'

/** Kilobytes as the panel shows them: bytes ÷ 1024, rounded. */
export function kilobytes(byteCount: number): number {
  return Math.round(byteCount / 1024)
}

export interface ImageFileSectionProps {
  element: StoredImageElement
  /** Stores the bytes of a file that passed the checks. */
  onBytes: (bytes: Uint8Array) => void
}

export function ImageFileSection({ element, onBytes }: ImageFileSectionProps) {
  const { t } = useTranslation()
  const fileMessage = useTimedMessage(ERROR_MESSAGE_TIMEOUT)
  const fileInput = useRef<HTMLInputElement>(null)
  const elementId = useRef(element.id)
  elementId.current = element.id

  const resetFileInput = () => {
    if (fileInput.current) fileInput.current.value = ''
  }
  const { preview, pixelSize, start, alive } = useImagePreview(element.id, fileMessage, resetFileInput)

  const fail = (text: string, reset: boolean) => {
    fileMessage.show(text)
    if (reset) resetFileInput()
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
      if (!alive()) return
      if (bytes.length === 0) {
        fail(t('imageEditor.emptyFile'), true)
        return
      }
      const signature = validateFileSignature(bytes.subarray(0, 8), file.type)
      if (!signature.isValid) {
        fail(signature.error ?? t('imageEditor.fileSignatureValidationFailed'), true)
        return
      }
      start(file)
      const list = bytes
      if (list.length === 0) {
        fail(t('imageEditor.emptyImageData', 'Image data is empty after conversion'), true)
        return
      }
      // The file belongs to the element it was chosen for; another may be selected by now.
      if (elementId.current !== forId) return
      fileMessage.clear()
      onBytes(list)
    } catch (thrown) {
      const error = ensureError(thrown)
      fail(error.message ? `Error: ${error.message}` : t('imageEditor.failedToLoadImage'), true)
    }
  }

  return (
    <>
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
            <span className="image-file-size">
              {isolateRun(t('imageEditor.kilobytes', { value: kilobytes(element.image_data.length) }))}
            </span>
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
    </>
  )
}
