// The right side bar: the editor of the selected element, or a hint when nothing is selected.

import { memo, useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import {
  useElementActions,
  useElementSelectionState,
  useImageElements,
  useQRCodeElements,
  useTextElements,
  type PositionBounds,
} from '../context'
import { ResizeHandle } from '../sidebar/ResizeHandle'
import { ImageEditor } from './ImageEditor'
import { TextEditor } from './TextEditor'
import { QRCodeEditor } from '../qr'
import { focusIsOnCanvas } from './shared'
import { ElementBoundary } from '../canvas/ElementBoundary'
import '../sidebar/sidebar.css'
import './panels.css'

export const PANEL_MIN_WIDTH = 150
export const PANEL_MAX_WIDTH = 500

export interface PropertiesPanelProps {
  positionBounds: PositionBounds
  /** Pixels. */
  width: number
  onWidthChange: (width: number) => void
}

const FOCUSABLE =
  'input:not([disabled]):not([type="hidden"]):not([tabindex="-1"]), textarea:not([disabled]), button:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex^="-"])'

type Shown = { kind: 'qr' | 'text' | 'image'; index: number } | null

function shownEditor(
  kind: 'qr' | 'text' | 'image' | null,
  indices: { qr: number | null; text: number | null; image: number | null },
): Shown {
  if (kind === 'qr' && indices.qr !== null) return { kind, index: indices.qr }
  if (kind === 'text' && indices.text !== null) return { kind, index: indices.text }
  if (kind === 'image' && indices.image !== null) return { kind, index: indices.image }
  return null
}

// One per kind, each reading only its own list: an edit to another kind leaves the editor alone.

function QRPanel({ index }: { index: number }) {
  const element = useQRCodeElements()[index] ?? null
  const { handleQROptionsChange } = useElementActions()
  return (
    <ElementBoundary resetKey={element} name="Properties panel">
      <QRCodeEditor element={element} onChange={handleQROptionsChange} />
    </ElementBoundary>
  )
}

function TextPanel({ index, positionBounds }: { index: number; positionBounds: PositionBounds }) {
  const element = useTextElements()[index] ?? null
  const { handleTextElementChange } = useElementActions()
  return (
    <ElementBoundary resetKey={element} name="Properties panel">
      <TextEditor element={element} onChange={handleTextElementChange} positionBounds={positionBounds} />
    </ElementBoundary>
  )
}

function ImagePanel({ index, positionBounds }: { index: number; positionBounds: PositionBounds }) {
  const element = useImageElements()[index] ?? null
  const { handleImageElementChange } = useElementActions()
  return (
    <ElementBoundary resetKey={element} name="Properties panel">
      <ImageEditor element={element} onChange={handleImageElementChange} positionBounds={positionBounds} />
    </ElementBoundary>
  )
}

function PropertiesPanelView({ positionBounds, width, onWidthChange }: PropertiesPanelProps) {
  const { t } = useTranslation()
  const { selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex } = useElementSelectionState()
  const panel = useRef<HTMLElement>(null)
  const shown = shownEditor(selectedElement, { qr: selectedQRIndex, text: selectedTextIndex, image: selectedImageIndex })

  // These keys are in no table on purpose: the English wording is read out in every language.
  const announcement =
    shown === null
      ? t('propertiesPanel.noElementSelected', 'No element selected')
      : shown.kind === 'qr'
        ? t('propertiesPanel.qrPropertiesShown', 'QR code {{n}} properties panel', { n: shown.index + 1 })
        : shown.kind === 'text'
          ? t('propertiesPanel.textPropertiesShown', 'Text element {{n}} properties panel', { n: shown.index + 1 })
          : t('propertiesPanel.imagePropertiesShown', 'Image element {{n}} properties panel', { n: shown.index + 1 })

  const selectionKey = `${selectedElement ?? ''}:${selectedQRIndex ?? ''}:${selectedTextIndex ?? ''}:${selectedImageIndex ?? ''}`
  const firstRun = useRef(true)
  useEffect(() => {
    if (firstRun.current) {
      firstRun.current = false
      return
    }
    if (selectedElement === null) return
    const frame = requestAnimationFrame(() => {
      const node = panel.current
      if (!node) return
      node.scrollIntoView?.({ behavior: 'smooth', block: 'nearest', inline: 'nearest' })
      if (focusIsOnCanvas()) return
      // An editor may already have put the focus on its main field.
      if (node.contains(document.activeElement) && document.activeElement !== node) return
      const first = node.querySelector<HTMLElement>(FOCUSABLE)
      ;(first ?? node).focus()
    })
    return () => cancelAnimationFrame(frame)
  }, [selectionKey, selectedElement])

  let content
  if (shown?.kind === 'qr') content = <QRPanel index={shown.index} />
  else if (shown?.kind === 'text') content = <TextPanel index={shown.index} positionBounds={positionBounds} />
  else if (shown?.kind === 'image') content = <ImagePanel index={shown.index} positionBounds={positionBounds} />
  else content = <p className="properties-hint">{t('propertiesPanel.selectElement')}</p>

  return (
    <aside
      ref={panel}
      className="right-sidebar properties-panel"
      data-testid="right-sidebar"
      id="right-sidebar"
      tabIndex={-1}
      style={{ width: `${width}px` }}
      aria-label={t('propertiesPanel.properties')}
    >
      <ResizeHandle
        side="right"
        currentWidth={width}
        onResize={onWidthChange}
        minWidth={PANEL_MIN_WIDTH}
        maxWidth={PANEL_MAX_WIDTH}
        ariaLabel="Resize right sidebar"
      />
      <div className="visually-hidden" role="status" aria-live="polite" aria-atomic="true">
        {announcement}
      </div>
      <div className="properties-scroll">
        <section className="properties-section">
          <h2 className="properties-heading">{t('propertiesPanel.properties')}</h2>
          {content}
        </section>
      </div>
    </aside>
  )
}

/** Drawn again when the selection or its own properties change; the editor shown follows its element. */
export const PropertiesPanel = memo(PropertiesPanelView)
PropertiesPanel.displayName = 'PropertiesPanel'
