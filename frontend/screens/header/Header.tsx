import { useEffect, useState, type KeyboardEvent, type MouseEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { isDeskhostContext, isDeskhostEnvironment } from '../../foundation/readiness'
import { MessageDisplay, type ExportMessage, type TemplateMessage } from '../app/messages'
import { DONATION_URL, DONATION_WIDGET, openDonationPage } from './donation'
import { HistoryButton } from './HistoryButton'
import { LanguageSwitcher } from './LanguageSwitcher'
import { LogoMark } from './LogoMark'
import { PerformanceModeToggle } from './PerformanceModeToggle'
import { PresetSelector } from './PresetSelector'
import { isRTL } from './rtl'
import { SoundToggle } from './SoundToggle'
import { ThemeToggle } from './ThemeToggle'
import './header.css'

export interface HeaderProps {
  canUndo: boolean
  canRedo: boolean
  onUndo: () => void
  onRedo: () => void
  onLoadBuiltinPreset: (name: string) => void
  onSaveTemplate: () => void
  onLoadTemplate: () => void
  onShowPrintPreview: () => void
  onExportPDF: () => void
  isSavingTemplate: boolean
  isLoadingTemplate: boolean
  isExporting: boolean
  exportMessage: ExportMessage
  templateMessage: TemplateMessage
}

export const SHELL_POLL_INTERVAL_MS = 250
export const SHELL_POLL_LIMIT_MS = 15000

/** Whether the desktop shell is present and whether its channel is usable, polled for a while after mount. */
export function useShellDetection(): { present: boolean; usable: boolean } {
  const [state, setState] = useState(() => ({ present: isDeskhostEnvironment(), usable: isDeskhostContext() }))
  useEffect(() => {
    const startedAt = Date.now()
    let timer: ReturnType<typeof setInterval> | undefined
    const check = () => {
      const present = isDeskhostEnvironment()
      const usable = isDeskhostContext()
      setState((old) => (old.present === present && old.usable === usable ? old : { present, usable }))
      if ((present && usable) || Date.now() - startedAt >= SHELL_POLL_LIMIT_MS) {
        if (timer !== undefined) clearInterval(timer)
        return true
      }
      return false
    }
    if (check()) return
    timer = setInterval(check, SHELL_POLL_INTERVAL_MS)
    return () => clearInterval(timer)
  }, [])
  return state
}

function DonationSlot() {
  const { t } = useTranslation()
  const open = (event: MouseEvent<HTMLDivElement> | KeyboardEvent<HTMLDivElement>) => {
    void openDonationPage(event, DONATION_URL)
  }
  return (
    <div
      className="header-donation-slot header-donation-slot--settings"
      role="button"
      tabIndex={0}
      aria-label={t('header.supportWorkAria')}
      onClick={open}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault()
          open(event)
        }
      }}
    >
      <div className="header-donation header-donation--settings">
        <button
          type="button"
          className="donation-button"
          tabIndex={-1}
          aria-hidden="true"
          style={{ backgroundColor: DONATION_WIDGET.color }}
        >
          {DONATION_WIDGET.text}
        </button>
      </div>
    </div>
  )
}

/** The main screen's top band: title, history, file and output buttons, messages and settings. */
export function Header(props: HeaderProps) {
  const { t } = useTranslation()
  const shell = useShellDetection()
  const busyFile = props.isSavingTemplate || props.isLoadingTemplate

  const undo = (
    <HistoryButton
      key="undo"
      onClick={props.onUndo}
      disabled={!props.canUndo}
      title={t('header.undoTooltip')}
      ariaLabel={t('header.undoAria')}
      iconChar="↶"
      label={t('header.undo')}
    />
  )
  const redo = (
    <HistoryButton
      key="redo"
      onClick={props.onRedo}
      disabled={!props.canRedo}
      title={t('header.redoTooltip')}
      ariaLabel={t('header.redoAria')}
      iconChar="↷"
      label={t('header.redo')}
    />
  )

  return (
    <header className="app-header">
      <div className="app-header__title-group">
        <LogoMark size="small" />
        <h1 className="app-header__title">
          <span className="app-header__title-line">Pagemint</span>
          <span className="app-header__title-line">{t('startScreen.editionTitle', 'Letter Template Designer')}</span>
        </h1>
      </div>

      <div className="header-actions header-actions--center">
        {isRTL() ? [redo, undo] : [undo, redo]}
        <button
          type="button"
          className="button button--info"
          onClick={props.onSaveTemplate}
          disabled={busyFile}
          title={t('header.saveTemplateTooltip')}
          aria-label={t('header.saveTemplateAria')}
          aria-busy={props.isSavingTemplate || undefined}
        >
          {props.isSavingTemplate ? t('header.saving') : t('header.saveTemplate')}
        </button>
        <button
          type="button"
          className="button button--info"
          onClick={props.onLoadTemplate}
          disabled={busyFile}
          title={t('header.loadTemplateTooltip')}
          aria-label={t('header.openTemplateAria')}
          aria-busy={props.isLoadingTemplate || undefined}
        >
          {props.isLoadingTemplate ? t('header.loading') : t('header.openTemplate')}
        </button>
        <button
          type="button"
          className="button button--warning"
          onClick={props.onShowPrintPreview}
          disabled={!shell.present}
          title={shell.present ? t('header.previewTooltip') : t('header.previewDeskhostOnly')}
          aria-label={t('header.previewAria')}
          aria-busy={(shell.present && !shell.usable) || undefined}
        >
          {t('header.preview')}
        </button>
        <button
          type="button"
          className="button button--success"
          onClick={props.onExportPDF}
          disabled={props.isExporting}
          title={t('header.exportPDFTooltip')}
          aria-label={t('header.exportPDFAria')}
          aria-busy={props.isExporting || undefined}
        >
          {props.isExporting ? t('header.exporting') : t('header.exportPDF')}
        </button>
      </div>
      <div className="header-messages">
        <MessageDisplay exportMessage={props.exportMessage} templateMessage={props.templateMessage} />
      </div>

      <div className="header-settings">
        <PresetSelector onLoadBuiltinPreset={props.onLoadBuiltinPreset} />
        <LanguageSwitcher />
        <PerformanceModeToggle />
        <div className="theme-toggle-wrapper">
          <span id="theme-toggle-label" className="theme-toggle-wrapper__label">
            {t('theme.label')}
          </span>
          <ThemeToggle />
        </div>
        <div className="sound-toggle-wrapper">
          <label id="sound-toggle-label" className="sound-toggle-wrapper__label" htmlFor="sound-toggle">
            {t('header.soundLabel')}
          </label>
          <SoundToggle id="sound-toggle" />
        </div>
        <DonationSlot />
      </div>
    </header>
  )
}
