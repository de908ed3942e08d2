import { memo, type KeyboardEvent, type MouseEvent } from 'react'
import { useTranslation } from 'react-i18next'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import type { SelectedElementKind } from '../context'
import { isolateRun } from '../../foundation/i18n/config'
import { textStart } from '../canvas/visibleText'
import { useProgressiveCount } from '../canvas/useProgressiveCount'

export interface ElementListProps {
  qrCodeElements: StoredQRElement[]
  textElements: StoredTextElement[]
  imageElements: StoredImageElement[]
  selectedElement: SelectedElementKind
  selectedQRIndex: number | null
  selectedTextIndex: number | null
  selectedImageIndex: number | null
  onSelectQR: (index: number) => void
  onSelectText: (index: number) => void
  onSelectImage: (index: number) => void
  onDeleteQR: (index: number) => void
  onDeleteText: (index: number) => void
  onDeleteImage: (index: number) => void
}

const QR_LABEL_MAX_CHARS = 30
/** More than the widest side bar shows of a text before its ellipsis. */
const TEXT_LABEL_MAX_UNITS = 200
const TEXTS_PER_FRAME = 100

/** The label cut to its first 30 characters plus "..." when longer; code points, so no emoji is split. */
export function truncateLabel(label: string, max = QR_LABEL_MAX_CHARS): string {
  const chars = Array.from(label)
  return chars.length > max ? `${chars.slice(0, max).join('')}...` : label
}

/** Kilobytes shown for an image: bytes / 1024 to the nearest whole number, halves upwards. */
export function imageKilobytes(element: Pick<StoredImageElement, 'image_data'>): number {
  const data = element.image_data
  // A loaded design keeps its pictures as byte arrays, a new one as lists of numbers.
  const bytes = Array.isArray(data) || data instanceof Uint8Array ? data.length : 0
  return Math.floor(bytes / 1024 + 0.5)
}

type Listed =
  | { kind: 'qr'; element: StoredQRElement }
  | { kind: 'text'; element: StoredTextElement }
  | { kind: 'image'; element: StoredImageElement }

interface EntryProps {
  index: number
  item: Listed
  selected: boolean
  /** The list's own handlers, given the entry's index: the same for every entry and every render. */
  onSelect: (index: number) => void
  onDelete: (index: number) => void
}

// The wording of one entry; only an entry whose element changed is worded again.
function useEntryText({ kind, element }: Listed, index: number) {
  const { t } = useTranslation()
  if (kind === 'qr') {
    const full = element.options?.data ? element.options.data : t('qrEditor.defaultLabel')
    return {
      icon: '📱',
      label: truncateLabel(full),
      tooltip: full,
      deleteTooltip: t('elementList.deleteQR'),
      deleteLabel: t('elementList.deleteQRAria', { index: index + 1 }),
    }
  }
  if (kind === 'text') {
    return {
      icon: '📝',
      // The entry shows the start of a long text only: thousands laid out in full held the page.
      label: `${textStart(element.text, TEXT_LABEL_MAX_UNITS) || t('textEditor.defaultLabel')} (${isolateRun(t('textEditor.points', { value: element.font_size }))})`,
      tooltip: element.text || undefined,
      deleteTooltip: t('elementList.deleteText'),
      deleteLabel: t('elementList.deleteTextAria', { index: index + 1 }),
    }
  }
  return {
    icon: '🖼️',
    label: `${t('imageEditor.image')} (${isolateRun(t('imageEditor.kilobytes', { value: imageKilobytes(element) }))})`,
    tooltip: undefined,
    deleteTooltip: t('elementList.deleteImage'),
    deleteLabel: t('elementList.deleteImageAria', { index: index + 1 }),
  }
}

// Drawn again only when its own element, state or index changes, not for an edit to another element.
const Entry = memo(
  function Entry({ index, item, selected, onSelect, onDelete }: EntryProps) {
    const { icon, label, tooltip, deleteTooltip, deleteLabel } = useEntryText(item, index)
    const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
      if (event.target !== event.currentTarget) return
      if (event.key === 'Enter' || event.key === ' ' || event.key === 'Spacebar') {
        // Space would otherwise scroll the side bar.
        event.preventDefault()
        onSelect(index)
      }
    }
    const onDeleteClick = (event: MouseEvent<HTMLButtonElement>) => {
      event.stopPropagation()
      onDelete(index)
    }
    return (
      <div
        className={selected ? 'element-item selected' : 'element-item'}
        role="button"
        tabIndex={0}
        aria-pressed={selected}
        onClick={() => onSelect(index)}
        onKeyDown={onKeyDown}
      >
        <span className="element-icon" aria-hidden="true">
          {icon}
        </span>
        <span className="element-label" title={tooltip} dir="auto">
          {label}
        </span>
        <button
          type="button"
          className="delete-button"
          title={deleteTooltip}
          aria-label={deleteLabel}
          onClick={onDeleteClick}
          onKeyDown={(event) => event.stopPropagation()}
        >
          ×
        </button>
      </div>
    )
  },
  (a, b) =>
    a.index === b.index &&
    a.selected === b.selected &&
    a.item.element === b.item.element &&
    a.onSelect === b.onSelect &&
    a.onDelete === b.onDelete,
)

function ElementListView(props: ElementListProps) {
  const { t } = useTranslation()
  const { qrCodeElements, textElements, imageElements, selectedElement } = props
  // Thousands of entries at once held the page: past a few hundred they come frame by frame.
  const textsListed = useProgressiveCount(textElements.length, TEXTS_PER_FRAME, textElements[0]?.id)

  if (qrCodeElements.length === 0 && textElements.length === 0 && imageElements.length === 0) {
    return (
      <div className="element-list">
        <p className="empty-message">{t('elementList.noElements')}</p>
      </div>
    )
  }

  return (
    <div className="element-list">
      {qrCodeElements.map((element, index) => (
        <Entry
          key={element.id}
          index={index}
          item={{ kind: 'qr', element }}
          selected={selectedElement === 'qr' && props.selectedQRIndex === index}
          onSelect={props.onSelectQR}
          onDelete={props.onDeleteQR}
        />
      ))}
      {textElements.slice(0, textsListed).map((element, index) => (
        <Entry
          key={element.id}
          index={index}
          item={{ kind: 'text', element }}
          selected={selectedElement === 'text' && props.selectedTextIndex === index}
          onSelect={props.onSelectText}
          onDelete={props.onDeleteText}
        />
      ))}
      {imageElements.map((element, index) => (
        <Entry
          key={element.id}
          index={index}
          item={{ kind: 'image', element }}
          selected={selectedElement === 'image' && props.selectedImageIndex === index}
          onSelect={props.onSelectImage}
          onDelete={props.onDeleteImage}
        />
      ))}
    </div>
  )
}

/** Every element on the page, QR codes first, then texts, then images. */
export const ElementList = memo(ElementListView)
ElementList.displayName = 'ElementList'
