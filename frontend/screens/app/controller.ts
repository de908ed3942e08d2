// Everything the main screen needs from the application: the design with its history, the
// interface state, the selection, the confirmation and every handler that changes the design
// or talks to the native side. Each concern is a hook of its own beside this file; this one
// puts them together.

import { useMemo, useState } from 'react'
import type { ElementContextValue, PositionBounds } from '../../editor/context'
import { useConfirmation, type Confirmation } from './confirmation'
import { computePositionBounds } from './design'
import { useDesignOpening, type DesignOpening } from './designOpening'
import { useDesignOutput, type DesignOutput } from './designOutput'
import { useElementContextValue, useElementHandlers } from './elementHandlers'
import { useFlowMessages } from './flowMessages'
import { emptySnapshot, type AppStateSnapshot } from './history'
import type { ExportMessage, TemplateMessage } from './messages'
import { useElementSelection, type ElementSelection } from './selection'
import { useUIState } from './uiState'
import { useAppStateSync, useUndoRedo, type AppStateSync, type UndoRedo } from './undoRedo'
import { usePageSettingHandlers, useViewHandlers, type PageSettingHandlers, type ViewHandlers } from './viewHandlers'

export { TEMPLATE_SAVED_MESSAGE } from './designOutput'
export { TEMPLATE_LOADED_MESSAGE } from './designOpening'

export interface AppController extends DesignOutput, DesignOpening, ViewHandlers, PageSettingHandlers {
  design: AppStateSync
  history: UndoRedo
  ui: ReturnType<typeof useUIState>
  selection: ElementSelection
  confirmation: Confirmation
  positionBounds: PositionBounds
  elementContext: ElementContextValue
  exportMessage: ExportMessage
  templateMessage: TemplateMessage
}

export function useAppController(): AppController {
  const [initialSnapshot] = useState<AppStateSnapshot>(emptySnapshot)
  const history = useUndoRedo(initialSnapshot)
  const design = useAppStateSync(history)
  const ui = useUIState()
  const selection = useElementSelection(design.qrCodeElements, design.textElements, design.imageElements)
  const confirmation = useConfirmation()

  const { left, right, top, bottom } = design.template.margins
  const positionBounds = useMemo(
    () => computePositionBounds({ left, right, top, bottom }),
    [left, right, top, bottom],
  )

  const elementHandlers = useElementHandlers(design, selection, confirmation, ui, positionBounds)
  const elementContext = useElementContextValue(design, selection, ui.state.qrOptions, elementHandlers)
  const output = useDesignOutput(design, ui, confirmation)
  const opening = useDesignOpening(design, ui, selection, confirmation)
  const view = useViewHandlers(ui)
  const pageSettings = usePageSettingHandlers(design)
  const { exportMessage, templateMessage } = useFlowMessages(ui)

  return {
    design,
    history,
    ui,
    selection,
    confirmation,
    positionBounds,
    elementContext,
    exportMessage,
    templateMessage,
    ...output,
    ...opening,
    ...view,
    ...pageSettings,
  }
}
