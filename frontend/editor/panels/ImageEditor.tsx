// Edits the selected image element: loads a PNG or JPEG file after a fixed series of checks,
// previews it, and edits the printed size in millimetres and the place.

import { useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { isolateRun } from '../../foundation/i18n/config'
import { SUCCESS_MESSAGE_TIMEOUT, createInitialImageElement, type StoredImageElement } from '../../foundation/model'
import type { PositionBounds } from '../context'
import { useElementActions, useElementSelectionState, useImageElements } from '../context'
import { ElementSelect } from './ElementSelect'
import { PlaceField } from './fields'
import { ImageFileSection, kilobytes } from './ImageFileSection'
import { ImageSizeSection } from './ImageSizeSection'
import { useFocusOnNewId, useSelectionGuard } from './shared'
import { useElementEditor } from './useElementEditor'
import { useTimedMessage } from './useTimedMessage'

export { IMAGE_ACCEPT, MAX_IMAGE_FILE_BYTES, kilobytes } from './ImageFileSection'
export { MAX_IMAGE_HEIGHT_MM, MAX_IMAGE_WIDTH_MM } from './ImageSizeSection'
export { DECODE_FAILED_MESSAGE } from './useImagePreview'

export interface ImageEditorProps {
  element: StoredImageElement | null
  onChange: (element: StoredImageElement) => void
  positionBounds: PositionBounds
}

export function ImageEditor({ element: given, onChange, positionBounds }: ImageEditorProps) {
  const { t } = useTranslation()
  const imageElements = useImageElements()
  const { selectedImageIndex } = useElementSelectionState()
  const { selectImage } = useElementActions()
  const { element, handleChange } = useElementEditor(given, createInitialImageElement, onChange)
  const positionMessage = useTimedMessage(SUCCESS_MESSAGE_TIMEOUT)
  const widthInput = useRef<HTMLInputElement>(null)

  useSelectionGuard(selectedImageIndex, imageElements.length, selectImage)
  useFocusOnNewId(element.id, widthInput)

  const listIndex =
    imageElements.length === 0
      ? 0
      : Math.max(0, Math.min(imageElements.length - 1, selectedImageIndex ?? 0))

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

      <ImageFileSection element={element} onBytes={(bytes) => handleChange({ image_data: bytes })} />

      <ImageSizeSection
        size={{ width: element.width, height: element.height }}
        onChange={handleChange}
        widthInput={widthInput}
      />

      <PlaceField
        messageId="image-position-message"
        position={element.position}
        bounds={positionBounds}
        message={positionMessage}
        onChange={(position) => handleChange({ position })}
      />
    </div>
  )
}
