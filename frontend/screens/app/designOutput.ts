// The flows that write the design out: the PDF export (after the notice about characters no
// face prints) and saving the design as a template file.

import { useCallback } from 'react'
import { exportPDF, saveTemplate } from '../../foundation/bridge'
import type { UITemplatePayload } from '../../foundation/model'
import type { Confirmation } from './confirmation'
import { buildTemplatePayload } from './design'
import { exportNotice, missingCharacters } from './exportNotice'
import { reportFlowFailure } from './flowFailure'
import type { useUIState } from './uiState'
import type { AppStateSync } from './undoRedo'

export const TEMPLATE_SAVED_MESSAGE = 'Template saved successfully!'

export interface DesignOutput {
  templatePayload: () => UITemplatePayload
  handleExportPDF: () => Promise<void>
  handleSaveTemplate: () => Promise<void>
}

export function useDesignOutput(
  design: AppStateSync,
  ui: ReturnType<typeof useUIState>,
  confirmation: Confirmation,
): DesignOutput {
  const { snapshotRef } = design
  const { requestConfirmation } = confirmation
  const {
    setIsExporting,
    setExportError,
    setExportSuccess,
    setIsSavingTemplate,
    setTemplateError,
    setTemplateSuccess,
    clearTemplateMessages,
  } = ui

  const templatePayload = useCallback(() => {
    const s = snapshotRef.current
    return buildTemplatePayload(s.template, s.qrCodeElements, s.textElements, s.imageElements, s.watermark)
  }, [snapshotRef])

  const runExport = useCallback(async () => {
    setIsExporting(true)
    setExportError(null)
    setExportSuccess(false)
    try {
      await exportPDF(templatePayload())
      setExportSuccess(true)
    } catch (failure) {
      reportFlowFailure(failure, setExportError, 'PDF export failed', 'handleExportPDF')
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
      reportFlowFailure(failure, setTemplateError, 'Template save failed', 'handleSaveTemplate')
    } finally {
      setIsSavingTemplate(false)
    }
  }, [setIsSavingTemplate, clearTemplateMessages, snapshotRef, setTemplateSuccess, setTemplateError])

  return { templatePayload, handleExportPDF, handleSaveTemplate }
}
