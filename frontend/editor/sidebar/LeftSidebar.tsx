import { memo } from 'react'
import { useTranslation } from 'react-i18next'
import type { UITemplate, Watermark } from '../../foundation/model'
import {
  useElementActions,
  useElementSelectionState,
  useImageElements,
  useQRCodeElements,
  useTextElements,
} from '../context'
import { WatermarkEditor } from '../panels'
import { ElementList } from './ElementList'
import { LinePositionControls } from './LinePositionControls'
import { LineSpacingSlider } from './LineSpacingSlider'
import { ResizeHandle } from './ResizeHandle'
import './sidebar.css'

export interface LeftSidebarProps {
  template: UITemplate
  watermark: Watermark | null
  /** Each takes millimetres. */
  onLineSpacingChange: (value: number) => void
  onLineStartOffsetChange: (value: number) => void
  onLineEndOffsetChange: (value: number) => void
  onWatermarkChange: (watermark: Watermark | null) => void
  /** Pixels; kept by the application's interface state. */
  width: number
  onWidthChange: (width: number) => void
}

function offsetOrZero(value: number | null | undefined): number {
  return value ?? 0
}

/** The element list fed from the context: the only part of the side bar that follows every edit. */
function ContextElementList() {
  const qrCodeElements = useQRCodeElements()
  const textElements = useTextElements()
  const imageElements = useImageElements()
  const { selectedElement, selectedQRIndex, selectedTextIndex, selectedImageIndex } = useElementSelectionState()
  const actions = useElementActions()
  return (
    <ElementList
      qrCodeElements={qrCodeElements}
      textElements={textElements}
      imageElements={imageElements}
      selectedElement={selectedElement}
      selectedQRIndex={selectedQRIndex}
      selectedTextIndex={selectedTextIndex}
      selectedImageIndex={selectedImageIndex}
      onSelectQR={actions.selectQR}
      onSelectText={actions.selectText}
      onSelectImage={actions.selectImage}
      onDeleteQR={actions.handleDeleteQR}
      onDeleteText={actions.handleDeleteText}
      onDeleteImage={actions.handleDeleteImage}
    />
  )
}

function LeftSidebarView({
  template,
  watermark,
  onLineSpacingChange,
  onLineStartOffsetChange,
  onLineEndOffsetChange,
  onWatermarkChange,
  width,
  onWidthChange,
}: LeftSidebarProps) {
  const { t } = useTranslation()
  const { selectedElement } = useElementSelectionState()
  const actions = useElementActions()

  const paletteButton = (kind: 'qr' | 'text' | 'image', text: string, label: string, onClick: () => void) => (
    <button
      type="button"
      className={selectedElement === kind ? 'element-button active' : 'element-button'}
      aria-label={label}
      onClick={onClick}
    >
      {text}
    </button>
  )

  return (
    <aside className="left-sidebar" style={{ width: `${width}px` }}>
      <ResizeHandle
        side="left"
        currentWidth={width}
        onResize={onWidthChange}
        minWidth={150}
        maxWidth={500}
        ariaLabel="Resize left sidebar"
      />
      <div className="sidebar-scroll" tabIndex={0} aria-label="Sidebar navigation">
        <section className="sidebar-section">
          <h2>{t('sidebar.elements')}</h2>
          <div className="element-palette">
            {paletteButton('qr', t('sidebar.qrCode'), t('sidebar.addQRAria'), actions.handleAddQR)}
            {paletteButton('text', t('sidebar.text'), t('sidebar.addTextAria'), actions.handleAddText)}
            {paletteButton('image', t('sidebar.image'), t('sidebar.addImageAria'), actions.handleAddImage)}
          </div>
        </section>
        <section className="sidebar-section">
          <h2>{t('sidebar.elementList')}</h2>
          <ContextElementList />
        </section>
        <section className="sidebar-section">
          <h2>{t('sidebar.settings')}</h2>
          <LineSpacingSlider value={template.lineSpacing} onChange={onLineSpacingChange} />
          <LinePositionControls
            startOffset={offsetOrZero(template.lineStartOffset)}
            endOffset={offsetOrZero(template.lineEndOffset)}
            onStartOffsetChange={onLineStartOffsetChange}
            onEndOffsetChange={onLineEndOffsetChange}
          />
        </section>
        <section className="sidebar-section">
          <h2>{t('sidebar.watermark')}</h2>
          <WatermarkEditor watermark={watermark} onChange={onWatermarkChange} />
        </section>
      </div>
    </aside>
  )
}

/** The editor's column of page-wide tools: palette, element list, line settings and watermark. */
export const LeftSidebar = memo(LeftSidebarView)
LeftSidebar.displayName = 'LeftSidebar'
