// The image panel's preview of the file last chosen: read as a data URL, then decoded for its
// size in pixels. A read or decode that a newer one, another element or unmounting has made
// stale says nothing.

import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { ensureError } from '../../foundation/errors'
import type { TimedMessage } from './useTimedMessage'

export const DECODE_FAILED_MESSAGE =
  'Failed to decode image file. The file may be corrupted or in an unsupported format.'

export interface ImagePreview {
  /** The chosen file as a data URL, or null. */
  preview: string | null
  /** The decoded picture's size, or null until it is known. */
  pixelSize: { width: number; height: number } | null
  /** Reads the file for the preview; failures go to the file message. */
  start: (file: File) => void
  /** False once the panel has gone. */
  alive: () => boolean
}

/**
 * @param elementId the element on screen; another one drops the preview
 * @param fileMessage where read and decode failures are said
 * @param resetFileInput empties the file input after a failure, so the same file can be chosen again
 */
export function useImagePreview(elementId: string, fileMessage: TimedMessage, resetFileInput: () => void): ImagePreview {
  const { t } = useTranslation()
  const [preview, setPreview] = useState<string | null>(null)
  const [pixelSize, setPixelSize] = useState<{ width: number; height: number } | null>(null)
  const reader = useRef<FileReader | null>(null)
  const picture = useRef<HTMLImageElement | null>(null)
  const alive = useRef(true)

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
  const previewFor = useRef(elementId)
  useEffect(() => {
    if (previewFor.current === elementId) return
    previewFor.current = elementId
    stopReader()
    picture.current = null
    setPreview(null)
    setPixelSize(null)
  }, [elementId])

  function stopReader() {
    const current = reader.current
    reader.current = null
    if (current && current.readyState === FileReader.LOADING) current.abort()
  }

  const clearPreview = () => {
    setPreview(null)
    setPixelSize(null)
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

  const start = (file: File) => {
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
      fileMessage.show(`Error: ${t('imageEditor.failedToReadFileAsDataURL', { error: ensureError(thrown).message })}`)
    }
  }

  return { preview, pixelSize, start, alive: () => alive.current }
}
