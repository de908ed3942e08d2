// The right side bar: the editor of the selected element, or a hint when nothing is selected.

import { useEffect, useRef } from 'react'
import { useTranslation } from 'react-i18next'
import type { QROptions, StoredQRElement } from '../../foundation/model'
import { useElementContext, type PositionBounds } from '../context'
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

export function PropertiesPanel({ positionBounds, width, onWidthChange }: PropertiesPanelProps) {
  const { t } = useTranslation()
  const context = useElementContext()
  const {
    selectedElement,
    selectedQRIndex,
    selectedTextIndex,
    selectedImageIndex,
    qrCodeElements,
    textElements,
    imageElements,
    handleQROptionsChange,
    handleTextElementChange,
    handleImageElementChange,
  } = context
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
  if (shown?.kind === 'qr') {
    const element: StoredQRElement | null = qrCodeElements[shown.index] ?? null
    content = <QRCodeEditor element={element} onChange={(options: QROptions) => handleQROptionsChange(options)} />
  } else if (shown?.kind === 'text') {
    content = (
      <TextEditor
        element={textElements[shown.index] ?? null}
        onChange={handleTextElementChange}
        positionBounds={positionBounds}
      />
    )
  } else if (shown?.kind === 'image') {
    content = (
      <ImageEditor
        element={imageElements[shown.index] ?? null}
        onChange={handleImageElementChange}
        positionBounds={positionBounds}
      />
    )
  } else {
    content = <p className="properties-hint">{t('propertiesPanel.selectElement')}</p>
  }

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
          <ElementBoundary
            resetKey={shown === null ? null : shown.kind === 'qr' ? qrCodeElements[shown.index] : shown.kind === 'text' ? textElements[shown.index] : imageElements[shown.index]}
            name="Properties panel"
          >
            {content}
          </ElementBoundary>
        </section>
      </div>
    </aside>
  )
}
