// The flows that bring a whole design in: a new empty one, a template file, a built-in preset.
// Each asks first when the design on screen would be lost, and again when some QR data is
// longer than its level holds.

import { useCallback } from 'react'
import { loadTemplate } from '../../foundation/bridge'
import { ensureError } from '../../foundation/errors'
import { logError } from '../../foundation/logger'
import { initialQROptions } from '../../foundation/model'
import {
  getPresetMetadata,
  loadBuiltinPreset,
  validateQRCodeLengths,
  type DeserializedTemplate,
} from '../../foundation/presets'
import type { Confirmation } from './confirmation'
import { LOAD_TEMPLATE_CONFIRMATION, loadPresetConfirmation, qrLengthWarningMessage, qrOptionsFromElement } from './design'
import { enhanceErrorMessage, formatErrorMessage } from './errorWording'
import { reportFlowFailure } from './flowFailure'
import { emptySnapshot } from './history'
import type { ElementSelection } from './selection'
import type { useUIState } from './uiState'
import type { AppStateSync } from './undoRedo'

export const TEMPLATE_LOADED_MESSAGE = 'Template loaded successfully!'

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

const CONFIRM_LOAD = { confirmLabel: 'Load', cancelLabel: 'Cancel', variant: 'warning' } as const
const CONFIRM_CONTINUE = { confirmLabel: 'Continue', cancelLabel: 'Cancel', variant: 'warning' } as const

export interface DesignOpening {
  handleLoadTemplate: () => void
  handleLoadBuiltinPreset: (name: string) => void
  handleNewTemplate: () => void
  applyLoadedTemplate: (loaded: DeserializedTemplate) => void
}

export function useDesignOpening(
  design: AppStateSync,
  ui: ReturnType<typeof useUIState>,
  selection: ElementSelection,
  confirmation: Confirmation,
): DesignOpening {
  const { replaceDesign, snapshotRef } = design
  const { setQrOptions, setIsLoadingTemplate, setTemplateError, setTemplateSuccess, clearTemplateMessages } = ui
  const { clearSelection, selectAppended } = selection
  const { requestConfirmation } = confirmation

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

  const runTemplateLoad = useCallback(async () => {
    setIsLoadingTemplate(true)
    clearTemplateMessages()
    try {
      const loaded = await loadTemplate()
      // Shown in a task of its own: the read design arrives in one that may already be long.
      await nextTask()
      applyAfterLengthCheck(loaded, 'template', TEMPLATE_LOADED_MESSAGE)
    } catch (failure) {
      reportFlowFailure(failure, setTemplateError, 'Template load failed', 'handleLoadTemplate')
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

  return { handleLoadTemplate, handleLoadBuiltinPreset, handleNewTemplate, applyLoadedTemplate }
}
