// Interface state shared by the screens: QR editor options, busy flags, messages, print
// preview, zoom and the side-bar widths (remembered between runs).

import { useCallback, useMemo, useReducer, useRef } from 'react'
import { DEFAULT_ZOOM } from '../../editor/context'
import { initialQROptions, type QROptions } from '../../foundation/model'
import { MAX_SIDEBAR_WIDTH, MIN_SIDEBAR_WIDTH, readSidebarWidths, storeSidebarWidths } from '../header/settings'

// The widths' storage lives with the other settings; the names stay here for the app's callers.
export { DEFAULT_SIDEBAR_WIDTH, MAX_SIDEBAR_WIDTH, MIN_SIDEBAR_WIDTH, SIDEBAR_WIDTH_STORAGE_KEY } from '../header/settings'

export interface UIState {
  qrOptions: QROptions
  isExporting: boolean
  exportError: string | null
  exportSuccess: boolean
  isSavingTemplate: boolean
  isLoadingTemplate: boolean
  templateError: string | null
  templateSuccess: string | null
  showPrintPreview: boolean
  /** Screen pixels per millimetre. */
  canvasZoom: number
  /** Pixels, 150 to 500. */
  leftSidebarWidth: number
  rightSidebarWidth: number
}

export type UIAction =
  | { type: 'SET_QR_OPTIONS'; payload: QROptions }
  | { type: 'SET_IS_EXPORTING'; payload: boolean }
  | { type: 'SET_EXPORT_ERROR'; payload: string | null }
  | { type: 'SET_EXPORT_SUCCESS'; payload: boolean }
  | { type: 'SET_IS_SAVING_TEMPLATE'; payload: boolean }
  | { type: 'SET_IS_LOADING_TEMPLATE'; payload: boolean }
  | { type: 'SET_TEMPLATE_ERROR'; payload: string | null }
  | { type: 'SET_TEMPLATE_SUCCESS'; payload: string | null }
  | { type: 'SET_SHOW_PRINT_PREVIEW'; payload: boolean }
  | { type: 'SET_CANVAS_ZOOM'; payload: number }
  | { type: 'SET_LEFT_SIDEBAR_WIDTH'; payload: number }
  | { type: 'SET_RIGHT_SIDEBAR_WIDTH'; payload: number }
  | { type: 'CLEAR_EXPORT_MESSAGES' }
  | { type: 'CLEAR_TEMPLATE_MESSAGES' }

export function clampSidebarWidth(width: number): number {
  return Math.max(MIN_SIDEBAR_WIDTH, Math.min(MAX_SIDEBAR_WIDTH, width))
}

/** The remembered widths: each side clamped; a side that is not a number, or no record, 250. */
export function readStoredSidebarWidths(): { left: number; right: number } {
  return readSidebarWidths()
}

export function createInitialUIState(): UIState {
  const widths = readStoredSidebarWidths()
  return {
    qrOptions: initialQROptions,
    isExporting: false,
    exportError: null,
    exportSuccess: false,
    isSavingTemplate: false,
    isLoadingTemplate: false,
    templateError: null,
    templateSuccess: null,
    showPrintPreview: false,
    canvasZoom: DEFAULT_ZOOM,
    leftSidebarWidth: widths.left,
    rightSidebarWidth: widths.right,
  }
}

export function uiReducer(state: UIState, action: UIAction): UIState {
  switch (action.type) {
    case 'SET_QR_OPTIONS':
      return { ...state, qrOptions: action.payload }
    case 'SET_IS_EXPORTING':
      return { ...state, isExporting: action.payload }
    case 'SET_EXPORT_ERROR':
      return { ...state, exportError: action.payload }
    case 'SET_EXPORT_SUCCESS':
      return { ...state, exportSuccess: action.payload }
    case 'SET_IS_SAVING_TEMPLATE':
      return { ...state, isSavingTemplate: action.payload }
    case 'SET_IS_LOADING_TEMPLATE':
      return { ...state, isLoadingTemplate: action.payload }
    case 'SET_TEMPLATE_ERROR':
      return { ...state, templateError: action.payload }
    case 'SET_TEMPLATE_SUCCESS':
      return { ...state, templateSuccess: action.payload }
    case 'SET_SHOW_PRINT_PREVIEW':
      return { ...state, showPrintPreview: action.payload }
    case 'SET_CANVAS_ZOOM':
      return { ...state, canvasZoom: action.payload }
    case 'SET_LEFT_SIDEBAR_WIDTH': {
      const left = clampSidebarWidth(action.payload)
      // Writing the same record twice is harmless, so this stays safe under double invocation.
      storeSidebarWidths({ left, right: state.rightSidebarWidth })
      return { ...state, leftSidebarWidth: left }
    }
    case 'SET_RIGHT_SIDEBAR_WIDTH': {
      const right = clampSidebarWidth(action.payload)
      storeSidebarWidths({ left: state.leftSidebarWidth, right })
      return { ...state, rightSidebarWidth: right }
    }
    case 'CLEAR_EXPORT_MESSAGES':
      return { ...state, exportError: null, exportSuccess: false }
    case 'CLEAR_TEMPLATE_MESSAGES':
      return { ...state, templateError: null, templateSuccess: null }
    default:
      return state
  }
}

/** The zoom a setter stores: a non-finite value keeps the current zoom (or 1 when that is 0), clamped to 0.1..10. */
export function sanitizeZoom(value: number, current: number): number {
  const base = Number.isFinite(value) ? value : current === 0 ? 1 : current
  return Math.max(0.1, Math.min(10, base))
}

export interface UIStateSetters {
  setQrOptions: (options: QROptions) => void
  setIsExporting: (value: boolean) => void
  setExportError: (value: string | null) => void
  setExportSuccess: (value: boolean) => void
  setIsSavingTemplate: (value: boolean) => void
  setIsLoadingTemplate: (value: boolean) => void
  setTemplateError: (value: string | null) => void
  setTemplateSuccess: (value: string | null) => void
  setShowPrintPreview: (value: boolean) => void
  setCanvasZoom: (zoom: number) => void
  setLeftSidebarWidth: (width: number) => void
  setRightSidebarWidth: (width: number) => void
  clearExportMessages: () => void
  clearTemplateMessages: () => void
}

export function useUIState(): { state: UIState; stateRef: { readonly current: UIState } } & UIStateSetters {
  const [state, dispatch] = useReducer(uiReducer, undefined, createInitialUIState)
  const stateRef = useRef(state)
  stateRef.current = state
  const setCanvasZoom = useCallback(
    (zoom: number) => dispatch({ type: 'SET_CANVAS_ZOOM', payload: sanitizeZoom(zoom, stateRef.current.canvasZoom) }),
    [],
  )
  const setters = useMemo<UIStateSetters>(
    () => ({
      setQrOptions: (payload) => dispatch({ type: 'SET_QR_OPTIONS', payload }),
      setIsExporting: (payload) => dispatch({ type: 'SET_IS_EXPORTING', payload }),
      setExportError: (payload) => dispatch({ type: 'SET_EXPORT_ERROR', payload }),
      setExportSuccess: (payload) => dispatch({ type: 'SET_EXPORT_SUCCESS', payload }),
      setIsSavingTemplate: (payload) => dispatch({ type: 'SET_IS_SAVING_TEMPLATE', payload }),
      setIsLoadingTemplate: (payload) => dispatch({ type: 'SET_IS_LOADING_TEMPLATE', payload }),
      setTemplateError: (payload) => dispatch({ type: 'SET_TEMPLATE_ERROR', payload }),
      setTemplateSuccess: (payload) => dispatch({ type: 'SET_TEMPLATE_SUCCESS', payload }),
      setShowPrintPreview: (payload) => dispatch({ type: 'SET_SHOW_PRINT_PREVIEW', payload }),
      setCanvasZoom,
      setLeftSidebarWidth: (payload) => {
        if (Number.isFinite(payload)) dispatch({ type: 'SET_LEFT_SIDEBAR_WIDTH', payload })
      },
      setRightSidebarWidth: (payload) => {
        if (Number.isFinite(payload)) dispatch({ type: 'SET_RIGHT_SIDEBAR_WIDTH', payload })
      },
      clearExportMessages: () => dispatch({ type: 'CLEAR_EXPORT_MESSAGES' }),
      clearTemplateMessages: () => dispatch({ type: 'CLEAR_TEMPLATE_MESSAGES' }),
    }),
    [setCanvasZoom],
  )
  return { state, stateRef, ...setters }
}
