// Everything the main screen needs from the application: the design with its history, the
// interface state, the selection, the confirmation and every handler that changes the design
// or talks to the native side.

import { useCallback, useMemo, useRef, useState } from 'react'
import { occupiedRects, placeNewElement } from '../../editor/canvas/placement'
import { DEFAULT_ZOOM, type ElementContextValue, type PositionBounds } from '../../editor/context'
import { CancellationError, exportPDF, loadTemplate, saveTemplate } from '../../foundation/bridge'
import { ensureError } from '../../foundation/errors'
import { logError } from '../../foundation/logger'
import { initialQROptions } from '../../foundation/model'
import type {
  QROptions,
  StoredImageElement,
  StoredQRElement,
  StoredTextElement,
  UITemplatePayload,
  Watermark,
} from '../../foundation/model'
import {
  getPresetMetadata,
  loadBuiltinPreset,
  validateQRCodeLengths,
  type DeserializedTemplate,
} from '../../foundation/presets'
import { isDeskhostEnvironment } from '../../foundation/readiness'
import { useConfirmation, type Confirmation } from './confirmation'
import {
  buildQRElementOptions,
  buildTemplatePayload,
  clampFontSize,
  clampImageSize,
  clampQrSize,
  computePositionBounds,
  deleteImageConfirmation,
  deleteQRConfirmation,
  deleteTextConfirmation,
  generateElementId,
  LOAD_TEMPLATE_CONFIRMATION,
  loadPresetConfirmation,
  newImageElement,
  newQRElement,
  newTextElement,
  qrLengthWarningMessage,
  qrOptionsFromElement,
  zoomIn,
  zoomOut,
} from './design'
import { enhanceErrorMessage, formatErrorMessage } from './errorWording'
import { exportNotice, missingCharacters } from './exportNotice'
import { emptySnapshot, type AppStateSnapshot } from './history'
import type { ExportMessage, TemplateMessage } from './messages'
import { useElementSelection, type ElementSelection } from './selection'
import { useUIState } from './uiState'
import { useAppStateSync, useUndoRedo, type AppStateSync, type UndoRedo } from './undoRedo'

export const TEMPLATE_SAVED_MESSAGE = 'Template saved successfully!'
export const TEMPLATE_LOADED_MESSAGE = 'Template loaded successfully!'

const isCancellation = (failure: unknown): boolean =>
  failure instanceof CancellationError || (failure instanceof Error && failure.name === 'CancellationError')

const validIndex = (index: unknown, length: number): index is number =>
  typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < length

function replaceAt<T>(list: T[], index: number, make: (item: T) => T): T[] {
  if (!validIndex(index, list.length)) return list
  const next = list.slice()
  next[index] = make(list[index] as T)
  return next
}

const CONFIRM_DELETE = { confirmLabel: 'Delete', cancelLabel: 'Cancel', variant: 'danger' } as const
const CONFIRM_LOAD = { confirmLabel: 'Load', cancelLabel: 'Cancel', variant: 'warning' } as const
const CONFIRM_CONTINUE = { confirmLabel: 'Continue', cancelLabel: 'Cancel', variant: 'warning' } as const

export interface AppController {
  design: AppStateSync
  history: UndoRedo
  ui: ReturnType<typeof useUIState>
  selection: ElementSelection
  confirmation: Confirmation
  positionBounds: PositionBounds
  elementContext: ElementContextValue
  templatePayload: () => UITemplatePayload
  exportMessage: ExportMessage
  templateMessage: TemplateMessage
  handleExportPDF: () => Promise<void>
  handleSaveTemplate: () => Promise<void>
  handleLoadTemplate: () => void
  handleLoadBuiltinPreset: (name: string) => void
  handleNewTemplate: () => void
  applyLoadedTemplate: (loaded: DeserializedTemplate) => void
  handleShowPrintPreview: () => void
  handleZoomIn: () => void
  handleZoomOut: () => void
  handleZoomReset: () => void
  onLineSpacingChange: (value: number) => void
  onLineStartOffsetChange: (value: number) => void
  onLineEndOffsetChange: (value: number) => void
  onWatermarkChange: (watermark: Watermark | null) => void
}

export function useAppController(): AppController {
  const [initialSnapshot] = useState<AppStateSnapshot>(emptySnapshot)
  const history = useUndoRedo(initialSnapshot)
  const design = useAppStateSync(history)
  const ui = useUIState()
  const selection = useElementSelection(design.qrCodeElements, design.textElements, design.imageElements)
  const confirmation = useConfirmation()

  const {
    template,
    setTemplate,
    qrCodeElements,
    setQrCodeElements,
    textElements,
    setTextElements,
    imageElements,
    setImageElements,
    setWatermark,
    replaceDesign,
    snapshotRef,
  } = design
  const { requestConfirmation } = confirmation
  const {
    setQrOptions,
    setIsExporting,
    setExportError,
    setExportSuccess,
    setIsSavingTemplate,
    setIsLoadingTemplate,
    setTemplateError,
    setTemplateSuccess,
    setShowPrintPreview,
    setCanvasZoom,
    clearTemplateMessages,
    stateRef: uiRef,
  } = ui
  const selectionRef = useRef(selection)
  selectionRef.current = selection
  const { clearSelection, selectAppended, adjustIndicesAfterDeletion } = selection

  const { left, right, top, bottom } = template.margins
  const positionBounds = useMemo(
    () => computePositionBounds({ left, right, top, bottom }),
    [left, right, top, bottom],
  )
  const boundsRef = useRef(positionBounds)
  boundsRef.current = positionBounds

  // Deleting: the element is found again by its id when the user confirms.

  const handleDeleteQR = useCallback(
    (index: number) => {
      const element = snapshotRef.current.qrCodeElements[index]
      if (!validIndex(index, snapshotRef.current.qrCodeElements.length) || !element) return
      const id = element.id
      requestConfirmation({ ...deleteQRConfirmation(element, index), ...CONFIRM_DELETE }, () => {
        const at = snapshotRef.current.qrCodeElements.findIndex((e) => e.id === id)
        if (at < 0) return
        adjustIndicesAfterDeletion('qr', at)
        setQrCodeElements((list) => list.filter((e) => e.id !== id))
      })
    },
    [snapshotRef, requestConfirmation, adjustIndicesAfterDeletion, setQrCodeElements],
  )

  const handleDeleteText = useCallback(
    (index: number) => {
      const element = snapshotRef.current.textElements[index]
      if (!validIndex(index, snapshotRef.current.textElements.length) || !element) return
      const id = element.id
      requestConfirmation({ ...deleteTextConfirmation(element, index), ...CONFIRM_DELETE }, () => {
        const at = snapshotRef.current.textElements.findIndex((e) => e.id === id)
        if (at < 0) return
        adjustIndicesAfterDeletion('text', at)
        setTextElements((list) => list.filter((e) => e.id !== id))
      })
    },
    [snapshotRef, requestConfirmation, adjustIndicesAfterDeletion, setTextElements],
  )

  const handleDeleteImage = useCallback(
    (index: number) => {
      const element = snapshotRef.current.imageElements[index]
      if (!validIndex(index, snapshotRef.current.imageElements.length) || !element) return
      const id = element.id
      requestConfirmation({ ...deleteImageConfirmation(index), ...CONFIRM_DELETE }, () => {
        const at = snapshotRef.current.imageElements.findIndex((e) => e.id === id)
        if (at < 0) return
        adjustIndicesAfterDeletion('image', at)
        setImageElements((list) => list.filter((e) => e.id !== id))
      })
    },
    [snapshotRef, requestConfirmation, adjustIndicesAfterDeletion, setImageElements],
  )

  // Moving and resizing.

  const handleUpdateQRPosition = useCallback(
    (index: number, x: number, y: number) =>
      setQrCodeElements((list) => replaceAt(list, index, (e) => ({ ...e, position: { x, y } }))),
    [setQrCodeElements],
  )
  const handleUpdateTextPosition = useCallback(
    (index: number, x: number, y: number) =>
      setTextElements((list) => replaceAt(list, index, (e) => ({ ...e, position: { x, y } }))),
    [setTextElements],
  )
  const handleUpdateImagePosition = useCallback(
    (index: number, x: number, y: number) =>
      setImageElements((list) => replaceAt(list, index, (e) => ({ ...e, position: { x, y } }))),
    [setImageElements],
  )

  const handleResizeQR = useCallback(
    (index: number, sizePx: number) => {
      const list = snapshotRef.current.qrCodeElements
      const element = list[index]
      if (!validIndex(index, list.length) || !element) return
      const size = clampQrSize(sizePx)
      if (size === null || size === element.options.size) return
      setQrCodeElements((current) =>
        replaceAt(current, index, (e) => ({ ...e, options: { ...e.options, size } })),
      )
      const sel = selectionRef.current
      if (sel.selectedElement === 'qr' && sel.selectedQRIndex === index) {
        setQrOptions({ ...uiRef.current.qrOptions, size })
      }
    },
    [snapshotRef, setQrCodeElements, setQrOptions, uiRef],
  )

  const handleResizeText = useCallback(
    (index: number, fontSizePt: number) => {
      const list = snapshotRef.current.textElements
      const element = list[index]
      if (!validIndex(index, list.length) || !element) return
      const fontSize = clampFontSize(fontSizePt)
      if (fontSize === element.font_size) return
      setTextElements((current) => replaceAt(current, index, (e) => ({ ...e, font_size: fontSize })))
    },
    [snapshotRef, setTextElements],
  )

  const handleResizeImage = useCallback(
    (index: number, widthMm: number, heightMm: number) => {
      const list = snapshotRef.current.imageElements
      const element = list[index]
      if (!validIndex(index, list.length) || !element) return
      const { width, height } = clampImageSize(widthMm, heightMm)
      if (width === element.width && height === element.height) return
      setImageElements((current) => replaceAt(current, index, (e) => ({ ...e, width, height })))
    },
    [snapshotRef, setImageElements],
  )

  // Editor changes.

  const handleQROptionsChange = useCallback(
    (options: QROptions) => {
      setQrOptions(options)
      const stored = buildQRElementOptions(options)
      const sel = selectionRef.current
      const list = snapshotRef.current.qrCodeElements
      if (sel.selectedElement === 'qr' && validIndex(sel.selectedQRIndex, list.length)) {
        const index = sel.selectedQRIndex
        setQrCodeElements((current) => replaceAt(current, index, (e) => ({ ...e, options: stored })))
        return
      }
      if (options.data.trim() === '') return
      const element: StoredQRElement = {
        type: 'qr',
        id: generateElementId(),
        options: stored,
        position: { x: 10, y: 10 },
      }
      setQrCodeElements((current) => [...current, element])
      selectAppended('qr', list.length)
    },
    [setQrOptions, snapshotRef, setQrCodeElements, selectAppended],
  )

  const handleTextElementChange = useCallback(
    (element: StoredTextElement) => {
      if (!element) return
      const sel = selectionRef.current
      const list = snapshotRef.current.textElements
      if (sel.selectedElement === 'text' && validIndex(sel.selectedTextIndex, list.length)) {
        const index = sel.selectedTextIndex
        setTextElements((current) => replaceAt(current, index, () => element))
        return
      }
      setTextElements((current) => [...current, element])
      selectAppended('text', list.length)
    },
    [snapshotRef, setTextElements, selectAppended],
  )

  const handleImageElementChange = useCallback(
    (element: StoredImageElement) => {
      if (!element) return
      const sel = selectionRef.current
      const list = snapshotRef.current.imageElements
      if (sel.selectedElement === 'image' && validIndex(sel.selectedImageIndex, list.length)) {
        const index = sel.selectedImageIndex
        setImageElements((current) => replaceAt(current, index, () => element))
        return
      }
      setImageElements((current) => [...current, element])
      selectAppended('image', list.length)
    },
    [snapshotRef, setImageElements, selectAppended],
  )

  // Adding: a second press on the same kind only deselects, so the panel offers a new element.

  const placeFor = useCallback(
    (kind: 'qr' | 'text' | 'image') => {
      const { qrCodeElements: q, textElements: t, imageElements: i } = snapshotRef.current
      return placeNewElement(kind, occupiedRects(q, t, i), boundsRef.current)
    },
    [snapshotRef],
  )

  const handleAddQR = useCallback(() => {
    if (selectionRef.current.selectedElement === 'qr') {
      clearSelection()
      return
    }
    const element = newQRElement(generateElementId(), placeFor('qr'))
    const length = snapshotRef.current.qrCodeElements.length
    setQrCodeElements((current) => [...current, element])
    selectAppended('qr', length)
  }, [clearSelection, placeFor, snapshotRef, setQrCodeElements, selectAppended])

  const handleAddText = useCallback(() => {
    if (selectionRef.current.selectedElement === 'text') {
      clearSelection()
      return
    }
    const element = newTextElement(generateElementId(), placeFor('text'))
    const length = snapshotRef.current.textElements.length
    setTextElements((current) => [...current, element])
    selectAppended('text', length)
  }, [clearSelection, placeFor, snapshotRef, setTextElements, selectAppended])

  const handleAddImage = useCallback(() => {
    if (selectionRef.current.selectedElement === 'image') {
      clearSelection()
      return
    }
    const element = newImageElement(generateElementId(), placeFor('image'))
    const length = snapshotRef.current.imageElements.length
    setImageElements((current) => [...current, element])
    selectAppended('image', length)
  }, [clearSelection, placeFor, snapshotRef, setImageElements, selectAppended])

  // Whole designs.

  const templatePayload = useCallback(() => {
    const s = snapshotRef.current
    return buildTemplatePayload(s.template, s.qrCodeElements, s.textElements, s.imageElements, s.watermark)
  }, [snapshotRef])

  const applyLoadedTemplate = useCallback(
    (loaded: DeserializedTemplate) => {
      const { watermark: loadedWatermark, ...loadedTemplate } = loaded.template
      replaceDesign({
        template: loadedTemplate,
        qrCodeElements: loaded.qrCodeElements,
        textElements: loaded.textElements,
        imageElements: loaded.imageElements,
        watermark: loadedWatermark ?? null,
      })
      clearSelection()
      const first = loaded.qrCodeElements[0]
      if (first) {
        setQrOptions(qrOptionsFromElement(first))
        selectAppended('qr', 0)
      } else {
        setQrOptions(initialQROptions)
      }
    },
    [replaceDesign, clearSelection, setQrOptions, selectAppended],
  )

  const handleNewTemplate = useCallback(() => {
    // An empty design stays as it is, so the fresh history holds no step that changes nothing.
    replaceDesign(emptySnapshot())
    clearSelection()
    setQrOptions(initialQROptions)
  }, [replaceDesign, clearSelection, setQrOptions])

  const hasElements = useCallback(() => {
    const s = snapshotRef.current
    return s.qrCodeElements.length + s.textElements.length + s.imageElements.length > 0
  }, [snapshotRef])

  /** Applies the loaded design, or first asks when some QR data is longer than its level holds. */
  const applyAfterLengthCheck = useCallback(
    (loaded: DeserializedTemplate, source: 'template' | 'preset', success: string) => {
      const check = validateQRCodeLengths(loaded.qrCodeElements)
      const apply = () => {
        applyLoadedTemplate(loaded)
        setTemplateSuccess(success)
      }
      if (!check.hasExceedingCodes) {
        apply()
        return
      }
      requestConfirmation(
        { title: 'QR Code Data Length Warning', message: qrLengthWarningMessage(source, check.details), ...CONFIRM_CONTINUE },
        apply,
      )
    },
    [applyLoadedTemplate, setTemplateSuccess, requestConfirmation],
  )

  const runExport = useCallback(async () => {
    setIsExporting(true)
    setExportError(null)
    setExportSuccess(false)
    try {
      await exportPDF(templatePayload())
      setExportSuccess(true)
    } catch (failure) {
      if (isCancellation(failure)) return
      const error = ensureError(failure)
      setExportError(formatErrorMessage(enhanceErrorMessage(error)))
      logError({ message: 'PDF export failed', error, context: { source: 'App', function: 'handleExportPDF' } })
    } finally {
      setIsExporting(false)
    }
  }, [setIsExporting, setExportError, setExportSuccess, templatePayload])

  // Characters no face prints would vanish from the file: the user hears which before the save
  // dialog opens, and may go back to change them.
  const handleExportPDF = useCallback(async () => {
    const s = snapshotRef.current
    const missing = missingCharacters(s.textElements, s.watermark)
    if (missing.length === 0) return runExport()
    requestConfirmation(exportNotice(missing), () => void runExport())
  }, [snapshotRef, runExport, requestConfirmation])

  const handleSaveTemplate = useCallback(async () => {
    setIsSavingTemplate(true)
    clearTemplateMessages()
    try {
      const s = snapshotRef.current
      const withWatermark = s.watermark === null ? { ...s.template } : { ...s.template, watermark: s.watermark }
      await saveTemplate(withWatermark, s.qrCodeElements, s.textElements, s.imageElements)
      setTemplateSuccess(TEMPLATE_SAVED_MESSAGE)
    } catch (failure) {
      if (isCancellation(failure)) return
      const error = ensureError(failure)
      setTemplateError(formatErrorMessage(enhanceErrorMessage(error)))
      logError({ message: 'Template save failed', error, context: { source: 'App', function: 'handleSaveTemplate' } })
    } finally {
      setIsSavingTemplate(false)
    }
  }, [setIsSavingTemplate, clearTemplateMessages, snapshotRef, setTemplateSuccess, setTemplateError])

  const runTemplateLoad = useCallback(async () => {
    setIsLoadingTemplate(true)
    clearTemplateMessages()
    try {
      const loaded = await loadTemplate()
      applyAfterLengthCheck(loaded, 'template', TEMPLATE_LOADED_MESSAGE)
    } catch (failure) {
      if (isCancellation(failure)) return
      const error = ensureError(failure)
      setTemplateError(formatErrorMessage(enhanceErrorMessage(error)))
      logError({ message: 'Template load failed', error, context: { source: 'App', function: 'handleLoadTemplate' } })
    } finally {
      setIsLoadingTemplate(false)
    }
  }, [setIsLoadingTemplate, clearTemplateMessages, applyAfterLengthCheck, setTemplateError])

  const handleLoadTemplate = useCallback(() => {
    if (hasElements()) {
      requestConfirmation({ ...LOAD_TEMPLATE_CONFIRMATION, ...CONFIRM_LOAD }, () => void runTemplateLoad())
      return
    }
    void runTemplateLoad()
  }, [hasElements, requestConfirmation, runTemplateLoad])

  const handleLoadBuiltinPreset = useCallback(
    (name: string) => {
      const run = (afterConfirmation: boolean) => {
        clearTemplateMessages()
        try {
          const loaded = loadBuiltinPreset(name)
          const description = getPresetMetadata(name)?.description
          const success = description ? `Loaded preset: ${name} - ${description}` : `Loaded preset: ${name}`
          applyAfterLengthCheck(loaded, 'preset', success)
        } catch (failure) {
          const error = ensureError(failure)
          logError({
            message: 'Preset load failed',
            error,
            context: { source: 'App', function: 'handleLoadBuiltinPreset' },
          })
          setTemplateError(
            afterConfirmation
              ? formatErrorMessage(enhanceErrorMessage(error))
              : error.message || 'Failed to load preset',
          )
        }
      }
      if (hasElements()) {
        requestConfirmation({ ...loadPresetConfirmation(name), ...CONFIRM_LOAD }, () => run(true))
        return
      }
      run(false)
    },
    [clearTemplateMessages, applyAfterLengthCheck, setTemplateError, hasElements, requestConfirmation],
  )

  const handleShowPrintPreview = useCallback(() => {
    if (isDeskhostEnvironment()) setShowPrintPreview(true)
  }, [setShowPrintPreview])

  const handleZoomIn = useCallback(() => setCanvasZoom(zoomIn(uiRef.current.canvasZoom)), [setCanvasZoom, uiRef])
  const handleZoomOut = useCallback(() => setCanvasZoom(zoomOut(uiRef.current.canvasZoom)), [setCanvasZoom, uiRef])
  const handleZoomReset = useCallback(() => setCanvasZoom(DEFAULT_ZOOM), [setCanvasZoom])

  const onLineSpacingChange = useCallback(
    (value: number) => setTemplate((t) => ({ ...t, lineSpacing: value })),
    [setTemplate],
  )
  const onLineStartOffsetChange = useCallback(
    (value: number) => setTemplate((t) => ({ ...t, lineStartOffset: value })),
    [setTemplate],
  )
  const onLineEndOffsetChange = useCallback(
    (value: number) => setTemplate((t) => ({ ...t, lineEndOffset: value })),
    [setTemplate],
  )
  const onWatermarkChange = useCallback((next: Watermark | null) => setWatermark(next), [setWatermark])

  const { selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex, selectQR, selectText, selectImage } =
    selection
  const qrOptions = ui.state.qrOptions
  const elementContext = useMemo<ElementContextValue>(
    () => ({
      qrCodeElements,
      textElements,
      imageElements,
      qrOptions,
      selectedElement,
      selectedQRIndex,
      selectedTextIndex,
      selectedImageIndex,
      selectQR,
      selectText,
      selectImage,
      clearSelection,
      handleDeleteQR,
      handleDeleteText,
      handleDeleteImage,
      handleAddQR,
      handleAddText,
      handleAddImage,
      handleQROptionsChange,
      handleTextElementChange,
      handleImageElementChange,
      handleUpdateQRPosition,
      handleUpdateTextPosition,
      handleUpdateImagePosition,
      handleResizeQR,
      handleResizeText,
      handleResizeImage,
    }),
    [
      qrCodeElements,
      textElements,
      imageElements,
      qrOptions,
      selectedElement,
      selectedQRIndex,
      selectedTextIndex,
      selectedImageIndex,
      selectQR,
      selectText,
      selectImage,
      clearSelection,
      handleDeleteQR,
      handleDeleteText,
      handleDeleteImage,
      handleAddQR,
      handleAddText,
      handleAddImage,
      handleQROptionsChange,
      handleTextElementChange,
      handleImageElementChange,
      handleUpdateQRPosition,
      handleUpdateTextPosition,
      handleUpdateImagePosition,
      handleResizeQR,
      handleResizeText,
      handleResizeImage,
    ],
  )

  const { exportSuccess, exportError, templateSuccess, templateError } = ui.state
  const exportMessage = useMemo<ExportMessage>(
    () => ({
      success: exportSuccess,
      error: exportError,
      onDismissSuccess: () => setExportSuccess(false),
      onDismissError: () => setExportError(null),
    }),
    [exportSuccess, exportError, setExportSuccess, setExportError],
  )
  const templateMessage = useMemo<TemplateMessage>(
    () => ({
      success: templateSuccess,
      error: templateError,
      onDismissSuccess: () => setTemplateSuccess(null),
      onDismissError: () => setTemplateError(null),
    }),
    [templateSuccess, templateError, setTemplateSuccess, setTemplateError],
  )

  return {
    design,
    history,
    ui,
    selection,
    confirmation,
    positionBounds,
    elementContext,
    templatePayload,
    exportMessage,
    templateMessage,
    handleExportPDF,
    handleSaveTemplate,
    handleLoadTemplate,
    handleLoadBuiltinPreset,
    handleNewTemplate,
    applyLoadedTemplate,
    handleShowPrintPreview,
    handleZoomIn,
    handleZoomOut,
    handleZoomReset,
    onLineSpacingChange,
    onLineStartOffsetChange,
    onLineEndOffsetChange,
    onWatermarkChange,
  }
}
