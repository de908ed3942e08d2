// The application root: the start-up screens first, then the editor's main screen with the
// header, both side bars, the canvas, the print preview and the confirmation dialog.

import { memo, useCallback, useEffect, useMemo, useReducer, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import { Canvas } from '../editor/canvas'
import { ElementContextProvider } from '../editor/context'
import { PropertiesPanel } from '../editor/panels'
import { LeftSidebar } from '../editor/sidebar'
import { useFocusFallback } from '../foundation/focus'
import i18n, { applyStoredLanguageAfterStartup, setStoredLanguageForAfterStartup } from '../foundation/i18n/config'
import type { SupportedLanguage } from '../foundation/i18n/config'
import {
  buildTemplatePayload,
  emptySnapshot,
  isMainScreenVisible,
  STARTUP_BEGIN,
  startupReducer,
  useAppController,
  type AppController,
} from './app'
import { AppDialogs, ConfirmationDialog, useKeyboardShortcuts } from './dialogs'
import { Header, usePerformanceMode } from './header'
import { PrintPreview } from './preview'
import { AudioProvider } from './startup'
import './App.css'

// The main screen is drawn again for every change of the design; these parts follow their own
// properties only, so a keystroke in a text leaves them alone.
const HeaderBar = memo(Header)
const StartupDialogs = memo(AppDialogs)
const Confirmation = memo(ConfirmationDialog)
const Preview = memo(PrintPreview)

// What the closed preview holds: it reads the design only when it opens.
const CLOSED_PREVIEW = buildTemplatePayload(emptySnapshot().template, [], [], [], null)

export function MainScreen({ app }: { app: AppController }) {
  const { t } = useTranslation()
  const { design, history, ui, selection, confirmation, positionBounds, elementContext } = app
  const { template, qrCodeElements, textElements, imageElements, watermark } = design
  useFocusFallback()

  useKeyboardShortcuts({
    selectedElement: selection.selectedElement,
    selectedQRIndex: selection.selectedQRIndex,
    selectedTextIndex: selection.selectedTextIndex,
    selectedImageIndex: selection.selectedImageIndex,
    qrCodeElements,
    textElements,
    imageElements,
    positionBounds,
    onDeleteQR: elementContext.handleDeleteQR,
    onDeleteText: elementContext.handleDeleteText,
    onDeleteImage: elementContext.handleDeleteImage,
    onUpdateQRPosition: elementContext.handleUpdateQRPosition,
    onUpdateTextPosition: elementContext.handleUpdateTextPosition,
    onUpdateImagePosition: elementContext.handleUpdateImagePosition,
    onUndo: history.undo,
    onRedo: history.redo,
    onZoomIn: app.handleZoomIn,
    onZoomOut: app.handleZoomOut,
    onZoomReset: app.handleZoomReset,
  })

  const previewOpen = ui.state.showPrintPreview
  const previewPayload = useMemo(
    () => (previewOpen ? buildTemplatePayload(template, qrCodeElements, textElements, imageElements, watermark) : CLOSED_PREVIEW),
    [previewOpen, template, qrCodeElements, textElements, imageElements, watermark],
  )
  const { setShowPrintPreview } = ui
  const closePreview = useCallback(() => setShowPrintPreview(false), [setShowPrintPreview])
  const request = confirmation.request

  return (
    <ElementContextProvider value={elementContext}>
      <div className="app">
        <a className="skip-link" href="#main-content">
          {t('app.skipToMainContent', 'Skip to main content')}
        </a>
        <a className="skip-link" href="#canvas-area">
          {t('app.skipToCanvas', 'Skip to canvas')}
        </a>
        <HeaderBar
          canUndo={history.canUndo}
          canRedo={history.canRedo}
          onUndo={history.undo}
          onRedo={history.redo}
          onLoadBuiltinPreset={app.handleLoadBuiltinPreset}
          onSaveTemplate={app.handleSaveTemplate}
          onLoadTemplate={app.handleLoadTemplate}
          onShowPrintPreview={app.handleShowPrintPreview}
          onExportPDF={app.handleExportPDF}
          isSavingTemplate={ui.state.isSavingTemplate}
          isLoadingTemplate={ui.state.isLoadingTemplate}
          isExporting={ui.state.isExporting}
          exportMessage={app.exportMessage}
          templateMessage={app.templateMessage}
        />
        <div className="app-body">
          <LeftSidebar
            template={template}
            watermark={watermark}
            onLineSpacingChange={app.onLineSpacingChange}
            onLineStartOffsetChange={app.onLineStartOffsetChange}
            onLineEndOffsetChange={app.onLineEndOffsetChange}
            onWatermarkChange={app.onWatermarkChange}
            width={ui.state.leftSidebarWidth}
            onWidthChange={ui.setLeftSidebarWidth}
          />
          <main id="main-content" className="app-main" tabIndex={-1} data-focus-home="">
            <div id="canvas-area" className="app-canvas-area" tabIndex={-1}>
              <Canvas
                template={template}
                positionBounds={positionBounds}
                watermark={watermark}
                zoom={ui.state.canvasZoom}
                onZoomChange={ui.setCanvasZoom}
                onDragStateChange={design.setDragging}
                onResizeStateChange={design.setResizing}
              />
            </div>
          </main>
          <PropertiesPanel
            positionBounds={positionBounds}
            width={ui.state.rightSidebarWidth}
            onWidthChange={ui.setRightSidebarWidth}
          />
        </div>
        <Preview template={previewPayload} isOpen={previewOpen} onClose={closePreview} />
        <Confirmation
          isOpen={request.isOpen}
          title={request.title}
          message={request.message}
          confirmLabel={request.confirmLabel}
          cancelLabel={request.cancelLabel}
          variant={request.variant}
          onConfirm={confirmation.confirm}
          onCancel={confirmation.cancel}
        />
      </div>
    </ElementContextProvider>
  )
}

function AppShell() {
  // Motion follows the stored preference from the very first frame, before the header exists.
  usePerformanceMode()
  const app = useAppController()
  const [flags, dispatch] = useReducer(startupReducer, STARTUP_BEGIN)

  const onSplashComplete = useCallback(() => dispatch({ type: 'SPLASH_COMPLETE' }), [])
  const onLaunchAnimationComplete = useCallback(() => dispatch({ type: 'INTRO_COMPLETE' }), [])
  const onLaunchAnimationError = useCallback((error: unknown) => {
    console.error('Launch animation failed.', error)
    dispatch({ type: 'INTRO_COMPLETE' })
  }, [])
  const onLanguageSelected = useCallback((code: SupportedLanguage) => {
    setStoredLanguageForAfterStartup(code)
    i18n.changeLanguage(code).catch((failure: unknown) => console.error('[App] Failed to change language:', failure))
    dispatch({ type: 'LANGUAGE_CHOSEN' })
  }, [])
  const dismissStartScreen = useCallback(() => dispatch({ type: 'START_SCREEN_DISMISSED' }), [])
  const { handleNewTemplate, handleLoadTemplate } = app
  const onNewTemplate = useCallback(() => {
    handleNewTemplate()
    dismissStartScreen()
  }, [handleNewTemplate, dismissStartScreen])
  const onOpenTemplate = useCallback(() => {
    handleLoadTemplate()
    dismissStartScreen()
  }, [handleLoadTemplate, dismissStartScreen])
  const onAbout = useCallback(() => dispatch({ type: 'ABOUT_OPENED' }), [])
  const onAboutClose = useCallback(() => dispatch({ type: 'ABOUT_CLOSED' }), [])

  const mainVisible = isMainScreenVisible(flags)

  const languageApplied = useRef(false)
  useEffect(() => {
    if (!mainVisible || languageApplied.current) return
    languageApplied.current = true
    applyStoredLanguageAfterStartup().catch((failure: unknown) =>
      console.error('[App] Failed to apply stored language after startup:', failure),
    )
  }, [mainVisible])

  // The root exists from the first frame, so the start-up screens and the editor share it.
  return (
    <div className="app-root" id="app-root" data-testid="app-root">
      <StartupDialogs
        isLoading={flags.isLoading}
        showLaunchAnimation={flags.showLaunchAnimation}
        showLanguageDialog={flags.showLanguageDialog}
        aboutOpen={flags.aboutOpen}
        showStartScreen={flags.showStartScreen}
        onSplashComplete={onSplashComplete}
        onLaunchAnimationComplete={onLaunchAnimationComplete}
        onLaunchAnimationError={onLaunchAnimationError}
        onLanguageSelected={onLanguageSelected}
        onAboutClose={onAboutClose}
        onNewTemplate={onNewTemplate}
        onOpenTemplate={onOpenTemplate}
        onBrowsePresets={dismissStartScreen}
        onAbout={onAbout}
        onStartScreenDismiss={dismissStartScreen}
      />
      {mainVisible && <MainScreen app={app} />}
    </div>
  )
}

export default function App() {
  return (
    <AudioProvider>
      <AppShell />
    </AudioProvider>
  )
}
