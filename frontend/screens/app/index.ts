export { useAppController, TEMPLATE_SAVED_MESSAGE, TEMPLATE_LOADED_MESSAGE, type AppController } from './controller'
export {
  useConfirmation,
  CLOSED_CONFIRMATION,
  type Confirmation,
  type ConfirmationAsk,
  type ConfirmationRequest,
  type ConfirmationVariant,
} from './confirmation'
export * from './design'
export { enhanceErrorMessage, formatErrorMessage, type EnhancedError } from './errorWording'
export {
  cloneState,
  deepEqual,
  historyReducer,
  initialHistoryState,
  emptySnapshot,
  withSnapshotDefaults,
  MAX_HISTORY_SIZE,
  type AppStateSnapshot,
  type HistoryAction,
  type HistoryState,
} from './history'
export {
  MessageBlock,
  MessageDisplay,
  useAutoDismiss,
  useEscapeDismiss,
  usePrefersReducedMotion,
  ERROR_MESSAGE_TIMEOUT,
  SUCCESS_MESSAGE_TIMEOUT,
  type AutoDismiss,
  type ExportMessage,
  type TemplateMessage,
  type MessageBlockProps,
  type MessageDisplayProps,
} from './messages'
export {
  useElementSelection,
  adjustSelectionAfterDeletion,
  selectionFor,
  NO_SELECTION,
  type ElementSelection,
  type SelectionState,
} from './selection'
export {
  useUIState,
  uiReducer,
  createInitialUIState,
  readStoredSidebarWidths,
  sanitizeZoom,
  clampSidebarWidth,
  SIDEBAR_WIDTH_STORAGE_KEY,
  type UIState,
  type UIAction,
} from './uiState'
export { useUndoRedo, useAppStateSync, type UndoRedo, type AppStateSync } from './undoRedo'
export { startupReducer, isMainScreenVisible, STARTUP_BEGIN, type StartupFlags, type StartupAction } from './startup'
