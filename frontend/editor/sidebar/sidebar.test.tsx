import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { StoredImageElement, StoredQRElement, StoredTextElement, UITemplate } from '../../foundation/model'
import { ElementContextProvider, type ElementContextValue } from '../context'
import { ElementList, type ElementListProps } from './ElementList'
import { isValidIndex } from './isValidIndex'
import { LeftSidebar } from './LeftSidebar'
import { LinePositionControls } from './LinePositionControls'
import { LineSpacingSlider } from './LineSpacingSlider'
import { ResizeHandle } from './ResizeHandle'
import { getLocalizedUnit } from './units'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})

afterEach(async () => {
  cleanup()
  vi.restoreAllMocks()
  if (i18n.language !== 'en') await act(() => i18n.changeLanguage('en'))
})

const qr = (id: string, data: string): StoredQRElement => ({
  type: 'qr',
  id,
  options: {
    data,
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: [255, 255, 255],
    error_correction: 'M',
    shape: 'square',
  },
  position: { x: 10, y: 10 },
})
const text = (id: string, content: string, size: number): StoredTextElement => ({
  type: 'text',
  id,
  text: content,
  font: 'Helvetica',
  font_size: size,
  color: [0, 0, 0],
  position: { x: 5, y: 5 },
})
const image = (id: string, bytes: number): StoredImageElement => ({
  type: 'image',
  id,
  image_data: new Array<number>(bytes).fill(0),
  width: null,
  height: null,
  position: { x: 5, y: 5 },
})

function listProps(overrides: Partial<ElementListProps> = {}): ElementListProps {
  return {
    qrCodeElements: [],
    textElements: [],
    imageElements: [],
    selectedElement: null,
    selectedQRIndex: null,
    selectedTextIndex: null,
    selectedImageIndex: null,
    onSelectQR: vi.fn(),
    onSelectText: vi.fn(),
    onSelectImage: vi.fn(),
    onDeleteQR: vi.fn(),
    onDeleteText: vi.fn(),
    onDeleteImage: vi.fn(),
    ...overrides,
  }
}

describe('ElementList', () => {
  it('counts the kilobytes of a picture kept as bytes as of one kept as numbers', () => {
    const bytes = { ...image('i1', 0), image_data: new Uint8Array(3072) }
    render(<ElementList {...listProps({ imageElements: [bytes, image('i2', 3072)] })} />)
    const labels = [...document.querySelectorAll('.element-label')].map((label) => label.textContent)
    expect(labels).toEqual(['Image (3 KB)', 'Image (3 KB)'])
  })

  const thirtyOne = 'https://example.org/abcdefghijk'
  it('labels every kind in order: QR codes, then texts, then images', () => {
    render(
      <ElementList
        {...listProps({
          qrCodeElements: [qr('q1', thirtyOne), qr('q2', '')],
          textElements: [text('t1', '', 24), text('t2', 'Dear friend', 12.5)],
          imageElements: [image('i1', 1536), image('i2', 0), image('i3', 511)],
        })}
      />,
    )
    const rows = screen.getAllByRole('button', { pressed: false })
    const labels = rows.map((row) => row.querySelector('.element-label'))
    expect(labels.map((label) => label?.textContent)).toEqual([
      'https://example.org/abcdefghij...',
      'QR Code',
      'Text (24pt)',
      'Dear friend (12.5pt)',
      'Image (2 KB)',
      'Image (0 KB)',
      'Image (0 KB)',
    ])
    expect(labels.map((label) => label?.getAttribute('title'))).toEqual([
      thirtyOne,
      'QR Code',
      null,
      'Dear friend',
      null,
      null,
      null,
    ])
    const deletes = rows.map((row) => {
      const button = row.querySelector('.delete-button')!
      return [button.textContent, button.getAttribute('title'), button.getAttribute('aria-label')]
    })
    expect(deletes).toEqual([
      ['×', 'Delete QR code', 'Delete QR code 1'],
      ['×', 'Delete QR code', 'Delete QR code 2'],
      ['×', 'Delete text', 'Delete text element 1'],
      ['×', 'Delete text', 'Delete text element 2'],
      ['×', 'Delete image', 'Delete image 1'],
      ['×', 'Delete image', 'Delete image 2'],
      ['×', 'Delete image', 'Delete image 3'],
    ])
    expect(rows.map((row) => row.querySelector('[aria-hidden="true"]')?.textContent)).toEqual([
      '📱',
      '📱',
      '📝',
      '📝',
      '🖼️',
      '🖼️',
      '🖼️',
    ])
  })

  it('marks only the selected entry as selected and pressed', () => {
    render(
      <ElementList
        {...listProps({
          qrCodeElements: [qr('q1', 'a')],
          textElements: [text('t1', 'b', 10), text('t2', 'c', 10)],
          selectedElement: 'text',
          selectedTextIndex: 1,
          // A stale index of another kind must not mark anything.
          selectedQRIndex: 0,
        })}
      />,
    )
    const pressed = screen.getAllByRole('button', { pressed: true })
    expect(pressed).toHaveLength(1)
    expect(pressed[0]!.className).toBe('element-item selected')
    expect(pressed[0]!.textContent).toContain('c (10pt)')
  })

  it.each`
    how        | act
    ${'click'} | ${(el: HTMLElement) => fireEvent.click(el)}
    ${'Enter'} | ${(el: HTMLElement) => fireEvent.keyDown(el, { key: 'Enter' })}
    ${'Space'} | ${(el: HTMLElement) => fireEvent.keyDown(el, { key: ' ' })}
  `('selects an entry by $how with its index in its own list', ({ act: press }) => {
    const props = listProps({ qrCodeElements: [qr('q1', 'a')], imageElements: [image('i1', 1), image('i2', 2)] })
    render(<ElementList {...props} />)
    const entry = screen.getAllByRole('button', { pressed: false })[2]!
    press(entry)
    expect(props.onSelectImage).toHaveBeenCalledWith(1)
    expect(props.onSelectQR).not.toHaveBeenCalled()
  })

  it('suppresses the default action of Space and Enter so the side bar does not scroll', () => {
    render(<ElementList {...listProps({ textElements: [text('t', 'x', 10)] })} />)
    const entry = screen.getByRole('button', { pressed: false })
    expect(fireEvent.keyDown(entry, { key: ' ' })).toBe(false)
    expect(fireEvent.keyDown(entry, { key: 'Enter' })).toBe(false)
    expect(fireEvent.keyDown(entry, { key: 'a' })).toBe(true)
  })

  it('deletes through the delete button without selecting the entry', () => {
    const props = listProps({ textElements: [text('t1', 'a', 10), text('t2', 'b', 10)] })
    render(<ElementList {...props} />)
    fireEvent.click(screen.getByRole('button', { name: 'Delete text element 2' }))
    expect(props.onDeleteText).toHaveBeenCalledWith(1)
    expect(props.onSelectText).not.toHaveBeenCalled()
  })

  it('shows the empty message when all three lists are empty', () => {
    const { container } = render(<ElementList {...listProps()} />)
    expect(container.querySelector('p.empty-message')?.textContent).toBe('No elements yet')
    expect(container.querySelectorAll('.element-item')).toHaveLength(0)
  })
})

describe('ResizeHandle', () => {
  it.each`
    side       | start  | moveBy  | expected
    ${'left'}  | ${250} | ${400}  | ${500}
    ${'left'}  | ${250} | ${-30}  | ${220}
    ${'left'}  | ${250} | ${-200} | ${150}
    ${'right'} | ${250} | ${-40}  | ${290}
    ${'right'} | ${250} | ${400}  | ${150}
  `('drags the $side bar by $moveBy px from $start to $expected', ({ side, start, moveBy, expected }) => {
    const onResize = vi.fn()
    render(<ResizeHandle side={side} currentWidth={start} onResize={onResize} />)
    const bar = screen.getByRole('separator')
    fireEvent.mouseDown(bar, { clientX: 600 })
    expect(document.body.style.cursor).toBe('col-resize')
    expect(document.body.style.userSelect).toBe('none')
    fireEvent.mouseMove(document, { clientX: 600 + moveBy })
    expect(onResize).toHaveBeenLastCalledWith(expected)
    fireEvent.mouseUp(document)
    expect(document.body.style.cursor).toBe('')
    expect(document.body.style.userSelect).toBe('')
    onResize.mockClear()
    fireEvent.mouseMove(document, { clientX: 0 })
    expect(onResize).not.toHaveBeenCalled()
  })

  it.each`
    side       | width  | key             | shift    | expected
    ${'left'}  | ${250} | ${'ArrowRight'} | ${false} | ${255}
    ${'left'}  | ${250} | ${'ArrowLeft'}  | ${true}  | ${240}
    ${'left'}  | ${155} | ${'ArrowLeft'}  | ${true}  | ${150}
    ${'left'}  | ${498} | ${'ArrowRight'} | ${false} | ${500}
    ${'right'} | ${250} | ${'ArrowLeft'}  | ${false} | ${255}
    ${'right'} | ${250} | ${'ArrowRight'} | ${true}  | ${240}
  `('$key (shift $shift) on the $side bar at $width gives $expected', ({ side, width, key, shift, expected }) => {
    const onResize = vi.fn()
    render(<ResizeHandle side={side} currentWidth={width} onResize={onResize} />)
    const bar = screen.getByRole('separator')
    expect(fireEvent.keyDown(bar, { key, shiftKey: shift })).toBe(false)
    expect(onResize).toHaveBeenCalledWith(expected)
  })

  it.each`
    side       | key             | expected
    ${'left'}  | ${'ArrowLeft'}  | ${255}
    ${'left'}  | ${'ArrowRight'} | ${245}
    ${'right'} | ${'ArrowRight'} | ${255}
  `('in a right-to-left layout $key on the $side bar gives $expected', ({ side, key, expected }) => {
    const onResize = vi.fn()
    render(
      <div dir="rtl">
        <ResizeHandle side={side} currentWidth={250} onResize={onResize} />
      </div>,
    )
    const bar = screen.getByRole('separator')
    fireEvent.keyDown(bar, { key })
    expect(onResize).toHaveBeenLastCalledWith(expected)
    // Dragging the inner edge outwards widens the bar there too.
    fireEvent.mouseDown(bar, { clientX: 600 })
    fireEvent.mouseMove(document, { clientX: side === 'left' ? 560 : 640 })
    fireEvent.mouseUp(document)
    expect(onResize).toHaveBeenLastCalledWith(290)
  })

  it('ignores other keys and describes itself as a vertical separator', () => {
    const onResize = vi.fn()
    render(<ResizeHandle side="right" currentWidth={300} onResize={onResize} minWidth={200} maxWidth={400} />)
    const bar = screen.getByRole('separator', { name: 'Resize right sidebar' })
    fireEvent.keyDown(bar, { key: 'ArrowUp' })
    expect(onResize).not.toHaveBeenCalled()
    expect(bar.className).toBe('resize-handle-bar')
    expect(bar.tabIndex).toBe(0)
    expect([
      bar.getAttribute('aria-orientation'),
      bar.getAttribute('aria-valuenow'),
      bar.getAttribute('aria-valuemin'),
      bar.getAttribute('aria-valuemax'),
    ]).toEqual(['vertical', '300', '200', '400'])
  })

  it('removed during a drag, it stops listening and restores cursor and selection', () => {
    const onResize = vi.fn()
    document.body.style.cursor = 'wait'
    const { unmount } = render(<ResizeHandle side="left" currentWidth={250} onResize={onResize} />)
    fireEvent.mouseDown(screen.getByRole('separator'), { clientX: 100 })
    unmount()
    expect(document.body.style.cursor).toBe('wait')
    expect(document.body.style.userSelect).toBe('')
    fireEvent.mouseMove(document, { clientX: 200 })
    expect(onResize).not.toHaveBeenCalled()
    document.body.style.cursor = ''
  })
})

describe('isValidIndex', () => {
  it.each`
    index        | length       | expected
    ${2}         | ${2}         | ${false}
    ${0}         | ${1}         | ${true}
    ${null}      | ${3}         | ${false}
    ${NaN}       | ${3}         | ${false}
    ${-1}        | ${3}         | ${false}
    ${1.5}       | ${3}         | ${false}
    ${0}         | ${0}         | ${false}
    ${0}         | ${2.5}       | ${false}
    ${0}         | ${-1}        | ${false}
    ${'0'}       | ${3}         | ${false}
    ${undefined} | ${undefined} | ${false}
  `('isValidIndex($index, $length) is $expected', ({ index, length, expected }) => {
    expect(isValidIndex(index, length)).toBe(expected)
  })
})

describe('line settings', () => {
  it('labels the spacing with one decimal and reports every movement as a number', () => {
    const onChange = vi.fn()
    const { rerender } = render(<LineSpacingSlider value={10} onChange={onChange} />)
    expect(screen.getByLabelText('Line Spacing: 10.0mm')).toBeTruthy()
    const input = screen.getByRole('slider') as HTMLInputElement
    expect([input.id, input.className, input.min, input.max, input.step]).toEqual(['line-spacing', 'slider', '5', '50', '1'])
    fireEvent.change(input, { target: { value: '17' } })
    expect(onChange).toHaveBeenLastCalledWith(17)
    // A stored value outside the slider's range keeps its own label until the slider moves.
    rerender(<LineSpacingSlider value={72.25} onChange={onChange} />)
    expect(screen.getByText('Line Spacing: 72.3mm')).toBeTruthy()
    expect(onChange).toHaveBeenCalledTimes(1)
  })

  it.each`
    language | unit    | shown
    ${'en'}  | ${'mm'} | ${'12.0'}
    ${'ru'}  | ${'мм'} | ${'12,0'}
    ${'ar'}  | ${'مم'} | ${'12.0'}
    ${'de'}  | ${'mm'} | ${'12,0'}
  `('writes the offsets with the $language unit $unit', async ({ language, unit, shown }) => {
    await act(() => i18n.changeLanguage(language))
    render(
      <LinePositionControls startOffset={12} endOffset={Number.NaN} onStartOffsetChange={vi.fn()} onEndOffsetChange={vi.fn()} />,
    )
    const labels = Array.from(document.querySelectorAll('.line-position-control label')).map((l) => l.textContent)
    expect(labels).toEqual([
      i18n.t('linePositionControls.startOffsetWithValue', { value: shown, unit }),
      i18n.t('linePositionControls.endOffsetWithValue', { value: '—', unit }),
    ])
    expect(labels[0]).toContain(unit)
  })

  it('answers the unit of a given, the current or the English language', async () => {
    expect([getLocalizedUnit('ru'), getLocalizedUnit('ar'), getLocalizedUnit('xx'), getLocalizedUnit()]).toEqual([
      'мм',
      'مم',
      'mm',
      'mm',
    ])
    await i18n.changeLanguage('ru')
    expect([getLocalizedUnit(), getLocalizedUnit('xx'), getLocalizedUnit('sv')]).toEqual(['мм', 'мм', 'mm'])
  })

  it('describes each offset slider and reports numbers only', () => {
    const onStart = vi.fn()
    const onEnd = vi.fn()
    render(<LinePositionControls startOffset={0} endOffset={5} onStartOffsetChange={onStart} onEndOffsetChange={onEnd} />)
    const start = screen.getByLabelText('Line Start Offset: 0.0 mm') as HTMLInputElement
    const end = screen.getByLabelText('Line End Offset: 5.0 mm') as HTMLInputElement
    expect(document.getElementById(start.getAttribute('aria-describedby')!)?.textContent).toBe(
      'Distance from top margin where lines begin',
    )
    expect(end.getAttribute('aria-describedby')).toBe('line-end-offset-desc')
    expect([start.min, start.max, start.step]).toEqual(['0', '100', '1'])
    fireEvent.change(start, { target: { value: '33' } })
    fireEvent.change(end, { target: { value: '7' } })
    expect(onStart).toHaveBeenCalledWith(33)
    expect(onEnd).toHaveBeenCalledWith(7)
  })
})

describe('LeftSidebar', () => {
  function contextValue(overrides: Partial<ElementContextValue> = {}): ElementContextValue {
    const noop = () => undefined
    return {
      qrCodeElements: [],
      textElements: [text('t1', 'Hello', 24)],
      imageElements: [],
      qrOptions: {
        data: '',
        size: 200,
        foregroundColor: [0, 0, 0],
        backgroundColor: [255, 255, 255],
        errorCorrection: 'M',
        shape: 'square',
        colorMode: 'solid',
      },
      selectedElement: null,
      selectedQRIndex: null,
      selectedTextIndex: null,
      selectedImageIndex: null,
      selectQR: vi.fn(),
      selectText: vi.fn(),
      selectImage: vi.fn(),
      clearSelection: vi.fn(),
      handleDeleteQR: vi.fn(),
      handleDeleteText: vi.fn(),
      handleDeleteImage: vi.fn(),
      handleAddQR: vi.fn(),
      handleAddText: vi.fn(),
      handleAddImage: vi.fn(),
      handleQROptionsChange: noop,
      handleTextElementChange: noop,
      handleImageElementChange: noop,
      handleUpdateQRPosition: noop,
      handleUpdateTextPosition: noop,
      handleUpdateImagePosition: noop,
      handleResizeQR: noop,
      handleResizeText: noop,
      handleResizeImage: noop,
      ...overrides,
    }
  }
  const template: UITemplate = { lineSpacing: 8, margins: { top: 20, bottom: 20, left: 20, right: 20 } }

  function renderSidebar(value: ElementContextValue, width = 250) {
    const handlers = {
      onLineSpacingChange: vi.fn(),
      onLineStartOffsetChange: vi.fn(),
      onLineEndOffsetChange: vi.fn(),
      onWatermarkChange: vi.fn(),
      onWidthChange: vi.fn(),
    }
    const view = render(
      <ElementContextProvider value={value}>
        <LeftSidebar template={template} watermark={null} width={width} {...handlers} />
      </ElementContextProvider>,
    )
    return { ...view, handlers }
  }

  it('lays out its four sections and wires the palette and list to the context', () => {
    const value = contextValue({ selectedElement: 'text', selectedTextIndex: 0 })
    const { container, handlers } = renderSidebar(value, 320)
    const aside = container.querySelector('aside.left-sidebar') as HTMLElement
    expect(aside.style.width).toBe('320px')
    expect(Array.from(aside.querySelectorAll('.sidebar-section > h2')).map((h) => h.textContent)).toEqual([
      'Elements',
      'Element List',
      'Settings',
      'Watermark',
    ])
    const scroll = screen.getByLabelText('Sidebar navigation')
    expect([scroll.className, scroll.tabIndex]).toEqual(['sidebar-scroll', 0])
    const palette = within(container.querySelector('.element-palette') as HTMLElement).getAllByRole('button')
    expect(palette.map((b) => [b.textContent, b.getAttribute('aria-label'), b.className])).toEqual([
      ['QR Code', 'Add a QR code', 'element-button'],
      ['Text', 'Add a text element', 'element-button active'],
      ['Image', 'Add an image', 'element-button'],
    ])
    fireEvent.click(palette[0]!)
    fireEvent.click(palette[2]!)
    expect([value.handleAddQR, value.handleAddImage].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 1])
    fireEvent.click(screen.getByRole('button', { name: 'Delete text element 1' }))
    expect(value.handleDeleteText).toHaveBeenCalledWith(0)
    fireEvent.keyDown(screen.getByRole('separator', { name: 'Resize left sidebar' }), { key: 'ArrowRight' })
    expect(handlers.onWidthChange).toHaveBeenCalledWith(325)
    // Offsets absent from the template are shown as 0.
    expect(screen.getByLabelText('Line Start Offset: 0.0 mm')).toBeTruthy()
    fireEvent.change(screen.getByLabelText('Line Spacing: 8.0mm'), { target: { value: '9' } })
    expect(handlers.onLineSpacingChange).toHaveBeenCalledWith(9)
    // The last section holds the watermark editor, which reports through the side bar's handler.
    fireEvent.click(screen.getByLabelText('Enable Watermark'))
    expect(handlers.onWatermarkChange).toHaveBeenCalledWith(expect.objectContaining({ text: 'DRAFT', font_size: 48 }))
  })
})
