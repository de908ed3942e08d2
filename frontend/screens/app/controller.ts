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
  generateElementId,
  LOAD_TEMPLATE_CONFIRMATION,
  loadPresetConfirmation,
  qrLengthWarningMessage,
  qrOptionsFromElement,
  zoomIn,
  zoomOut,
} from './design'
import { makeElementActions } from './elementActions'
import { enhanceErrorMessage, formatErrorMessage } from './errorWording'
import { exportNotice, missingCharacters } from './exportNotice'
import { emptySnapshot, type AppStateSnapshot } from './history'
import type { ExportMessage, TemplateMessage } from './messages'
import { selectedIndexOf, useElementSelection, type ElementSelection } from './selection'
import { useUIState } from './uiState'
import { useAppStateSync, useUndoRedo, type AppStateSync, type UndoRedo } from './undoRedo'

export const TEMPLATE_SAVED_MESSAGE = 'Template saved successfully!'
export const TEMPLATE_LOADED_MESSAGE = 'Template loaded successfully!'

const isCancellation = (failure: unknown): boolean =>
  failure instanceof CancellationError || (failure instanceof Error && failure.name === 'CancellationError')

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

  const actions = useMemo(
    () =>
      makeElementActions({
        snapshotRef,
        selectionRef,
        setLists: { qr: setQrCodeElements, text: setTextElements, image: setImageElements },
        requestConfirmation,
        adjustIndicesAfterDeletion,
        selectAppended,
        clearSelection,
        placeFor: (kind) => {
          const { qrCodeElements: q, textElements: t, imageElements: i } = snapshotRef.current
          return placeNewElement(kind, occupiedRects(q, t, i), boundsRef.current)
        },
      }),
    [
      snapshotRef,
      setQrCodeElements,
      setTextElements,
      setImageElements,
      requestConfirmation,
      adjustIndicesAfterDeletion,
      selectAppended,
      clearSelection,
    ],
  )

  // The handlers the editor calls by name, each one of the actions above for its kind.
  const elementHandlers = useMemo(() => {
    const { deleteElement, moveElement, changeElement, replaceSelected, appendElement, addElement } = actions
    return {
      handleDeleteQR: (index: number) => deleteElement('qr', index),
      handleDeleteText: (index: number) => deleteElement('text', index),
      handleDeleteImage: (index: number) => deleteElement('image', index),
      handleUpdateQRPosition: (index: number, x: number, y: number) => moveElement('qr', index, x, y),
      handleUpdateTextPosition: (index: number, x: number, y: number) => moveElement('text', index, x, y),
      handleUpdateImagePosition: (index: number, x: number, y: number) => moveElement('image', index, x, y),
      handleResizeQR: (index: number, sizePx: number) => {
        const size = clampQrSize(sizePx)
        if (size === null) return
        const resized = changeElement('qr', index, (e) =>
          size === e.options.size ? null : { ...e, options: { ...e.options, size } },
        )
        // The open panel shows the new size too.
        if (resized && selectedIndexOf(selectionRef.current, 'qr') === index) {
          setQrOptions({ ...uiRef.current.qrOptions, size })
        }
      },
      handleResizeText: (index: number, fontSizePt: number) => {
        const fontSize = clampFontSize(fontSizePt)
        changeElement('text', index, (e) => (fontSize === e.font_size ? null : { ...e, font_size: fontSize }))
      },
      handleResizeImage: (index: number, widthMm: number, heightMm: number) => {
        const { width, height } = clampImageSize(widthMm, heightMm)
        changeElement('image', index, (e) =>
          width === e.width && height === e.height ? null : { ...e, width, height },
        )
      },
      handleQROptionsChange: (options: QROptions) => {
        setQrOptions(options)
        const stored = buildQRElementOptions(options)
        if (replaceSelected('qr', (e) => ({ ...e, options: stored }))) return
        if (options.data.trim() === '') return
        appendElement('qr', { type: 'qr', id: generateElementId(), options: stored, position: { x: 10, y: 10 } })
      },
      handleTextElementChange: (element: StoredTextElement) => {
        if (!element) return
        if (!replaceSelected('text', () => element)) appendElement('text', element)
      },
      handleImageElementChange: (element: StoredImageElement) => {
        if (!element) return
        if (!replaceSelected('image', () => element)) appendElement('image', element)
      },
      handleAddQR: () => addElement('qr'),
      handleAddText: () => addElement('text'),
      handleAddImage: () => addElement('image'),
    }
  }, [actions, setQrOptions, uiRef])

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
      ...elementHandlers,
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
      elementHandlers,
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
