import { useTranslation } from 'react-i18next'
import type { UITemplate, Watermark } from '../../foundation/model'
import { useElementContext } from '../context'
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

/** The editor's column of page-wide tools: palette, element list, line settings and watermark. */
export function LeftSidebar({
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
  const context = useElementContext()
  const { selectedElement } = context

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
            {paletteButton('qr', t('sidebar.qrCode'), t('sidebar.addQRAria'), context.handleAddQR)}
            {paletteButton('text', t('sidebar.text'), t('sidebar.addTextAria'), context.handleAddText)}
            {paletteButton('image', t('sidebar.image'), t('sidebar.addImageAria'), context.handleAddImage)}
          </div>
        </section>
        <section className="sidebar-section">
          <h2>{t('sidebar.elementList')}</h2>
          <ElementList
            qrCodeElements={context.qrCodeElements}
            textElements={context.textElements}
            imageElements={context.imageElements}
            selectedElement={selectedElement}
            selectedQRIndex={context.selectedQRIndex}
            selectedTextIndex={context.selectedTextIndex}
            selectedImageIndex={context.selectedImageIndex}
            onSelectQR={context.selectQR}
            onSelectText={context.selectText}
            onSelectImage={context.selectImage}
            onDeleteQR={context.handleDeleteQR}
            onDeleteText={context.handleDeleteText}
            onDeleteImage={context.handleDeleteImage}
          />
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
