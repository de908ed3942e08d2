import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { StrictMode } from 'react'
import { act, renderHook } from '@testing-library/react'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import { initialQROptions } from '../../foundation/model'
import type { DeserializedTemplate } from '../../foundation/presets'

const bridge = vi.hoisted(() => ({
  exportPDF: vi.fn(),
  loadTemplate: vi.fn(),
  saveTemplate: vi.fn(),
}))

vi.mock('../../foundation/bridge', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../foundation/bridge')>()
  return { ...original, ...bridge }
})

import { CancellationError } from '../../foundation/bridge'
import { useAppController } from './controller'
import { initI18n } from '../../foundation/i18n/config'

const qr = (id: string, data: string, level = 'M'): StoredQRElement => ({
  type: 'qr',
  id,
  options: {
    data,
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: [255, 255, 255],
    error_correction: level,
    shape: 'square',
  },
  position: { x: 0, y: 0 },
})
const text = (id: string, value: string): StoredTextElement => ({
  type: 'text',
  id,
  text: value,
  font: 'Helvetica',
  font_size: 24,
  color: [0, 0, 0],
  position: { x: 0, y: 0 },
})
const design = (parts: Partial<DeserializedTemplate> = {}): DeserializedTemplate => ({
  template: { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, lineStartOffset: 0, lineEndOffset: 0 },
  qrCodeElements: [],
  textElements: [],
  imageElements: [],
  ...parts,
})

function setup(loaded?: DeserializedTemplate) {
  const hook = renderHook(() => useAppController())
  if (loaded) act(() => hook.result.current.applyLoadedTemplate(loaded))
  return hook
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})
afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
  bridge.exportPDF.mockReset()
  bridge.loadTemplate.mockReset()
  bridge.saveTemplate.mockReset()
})

describe('deleting', () => {
  it('asks with the element named and, on confirm, removes it and moves the later selection down', () => {
    const { result } = setup(design({ textElements: [text('a', 'first'), text('b', ''), text('c', 'third')] }))
    act(() => result.current.elementContext.selectText(2))
    act(() => result.current.elementContext.handleDeleteText(1))
    expect(result.current.confirmation.request).toEqual({
      isOpen: true,
      title: 'Delete Text Element',
      message: 'Are you sure you want to delete "Text element 2"? This action cannot be undone.',
      confirmLabel: 'Delete',
      cancelLabel: 'Cancel',
      variant: 'danger',
    })
    act(() => result.current.confirmation.confirm())
    expect(result.current.confirmation.request.isOpen).toBe(false)
    expect(result.current.elementContext.textElements.map((e) => e.id)).toEqual(['a', 'c'])
    expect(result.current.elementContext.selectedTextIndex).toBe(1)
  })

  it('clears the selection when the selected element goes, and cancel removes nothing', () => {
    const { result } = setup(design({ textElements: [text('a', 'x'), text('b', 'y')] }))
    act(() => result.current.elementContext.selectText(0))
    act(() => result.current.elementContext.handleDeleteText(0))
    act(() => result.current.confirmation.cancel())
    expect(result.current.elementContext.textElements).toHaveLength(2)
    act(() => result.current.elementContext.handleDeleteText(0))
    act(() => result.current.confirmation.confirm())
    expect(result.current.elementContext.textElements.map((e) => e.id)).toEqual(['b'])
    expect(result.current.elementContext.selectedElement).toBeNull()
  })

  it('changes nothing when the element was already removed by undo before the confirm', () => {
    const { result } = setup()
    act(() => result.current.elementContext.handleAddText())
    expect(result.current.elementContext.textElements).toHaveLength(1)
    act(() => result.current.elementContext.handleDeleteText(0))
    act(() => result.current.history.undo())
    expect(result.current.elementContext.textElements).toHaveLength(0)
    act(() => result.current.confirmation.confirm())
    expect(result.current.elementContext.textElements).toHaveLength(0)
    expect(result.current.history.canRedo).toBe(true)
  })

  it('ignores an index with no element', () => {
    const { result } = setup()
    act(() => result.current.elementContext.handleDeleteQR(0))
    expect(result.current.confirmation.request.isOpen).toBe(false)
  })
})

describe('the same actions for every kind', () => {
  const image = (id: string): StoredImageElement => ({
    type: 'image',
    id,
    image_data: [1],
    width: 40,
    height: 30,
    position: { x: 0, y: 0 },
  })
  const lists = (c: ReturnType<typeof useAppController>['elementContext']) => ({
    qr: c.qrCodeElements,
    text: c.textElements,
    image: c.imageElements,
  })
  const handlers = (c: ReturnType<typeof useAppController>['elementContext']) => ({
    qr: { remove: c.handleDeleteQR, move: c.handleUpdateQRPosition, resize: (i: number) => c.handleResizeQR(i, 120) },
    text: { remove: c.handleDeleteText, move: c.handleUpdateTextPosition, resize: (i: number) => c.handleResizeText(i, 30) },
    image: {
      remove: c.handleDeleteImage,
      move: c.handleUpdateImagePosition,
      resize: (i: number) => c.handleResizeImage(i, 50, 60),
    },
  })

  it.each`
    kind       | title                     | resized
    ${'qr'}    | ${'Delete QR Code'}       | ${{ options: expect.objectContaining({ size: 120 }) }}
    ${'text'}  | ${'Delete Text Element'}  | ${{ font_size: 30 }}
    ${'image'} | ${'Delete Image Element'} | ${{ width: 50, height: 60 }}
  `('moves, resizes and deletes the second $kind alone, one undo step each', ({ kind, title, resized }) => {
    type Kind = 'qr' | 'text' | 'image'
    const k = kind as Kind
    const { result } = setup(
      design({
        qrCodeElements: [qr('q1', 'one'), qr('q2', 'two')],
        textElements: [text('t1', 'one'), text('t2', 'two')],
        imageElements: [image('i1'), image('i2')],
      }),
    )
    const before = lists(result.current.elementContext)
    const run = handlers(result.current.elementContext)[k]
    act(() => run.move(1, 7, 8))
    act(() => run.resize(1))
    expect(lists(result.current.elementContext)[k][1]).toMatchObject({ position: { x: 7, y: 8 }, ...resized })
    expect(lists(result.current.elementContext)[k][0]).toBe(before[k][0])

    act(() => run.remove(1))
    expect(result.current.confirmation.request.title).toBe(title)
    act(() => result.current.confirmation.confirm())
    const after = lists(result.current.elementContext)
    expect(after[k].map((e) => e.id)).toEqual([before[k][0]?.id])
    for (const other of (['qr', 'text', 'image'] as Kind[]).filter((o) => o !== k)) {
      expect(after[other]).toBe(before[other])
    }

    for (let step = 0; step < 3; step++) act(() => result.current.history.undo())
    expect(lists(result.current.elementContext)[k]).toEqual(before[k])
  })
})

describe('undo and redo', () => {
  it('starts with nothing to undo under strict mode, whose effects run twice', () => {
    const { result } = renderHook(() => useAppController(), { wrapper: StrictMode })
    expect(result.current.history.canUndo).toBe(false)
    act(() => result.current.onLineSpacingChange(12))
    act(() => result.current.history.undo())
    expect(result.current.design.template.lineSpacing).toBe(10)
    expect(result.current.history.canUndo).toBe(false)
  })

  it('records each edit, restores on undo and redo, and loses redo after a new edit', () => {
    const { result } = setup()
    expect(result.current.history.canUndo).toBe(false)
    act(() => result.current.onLineSpacingChange(12))
    act(() => result.current.onLineSpacingChange(14))
    act(() => result.current.history.undo())
    expect(result.current.design.template.lineSpacing).toBe(12)
    act(() => result.current.history.redo())
    expect(result.current.design.template.lineSpacing).toBe(14)
    expect(result.current.history.canRedo).toBe(false)
    act(() => result.current.history.undo())
    act(() => result.current.history.undo())
    expect(result.current.design.template.lineSpacing).toBe(10)
    expect(result.current.history.canUndo).toBe(false)
    act(() => result.current.history.redo())
    act(() => result.current.onLineSpacingChange(9))
    expect(result.current.history.canRedo).toBe(false)
    act(() => result.current.history.undo())
    expect(result.current.design.template.lineSpacing).toBe(12)
  })

  it('makes one step of a whole drag, recorded when it ends', () => {
    vi.useFakeTimers()
    const { result } = setup(design({ textElements: [text('a', 'x')] }))
    act(() => result.current.onLineSpacingChange(11))
    act(() => result.current.design.setDragging(true))
    for (let x = 1; x <= 5; x++) act(() => result.current.elementContext.handleUpdateTextPosition(0, x, 3))
    act(() => result.current.design.setDragging(false))
    act(() => vi.runAllTimers())
    act(() => result.current.history.undo())
    expect(result.current.elementContext.textElements[0]?.position).toEqual({ x: 0, y: 0 })
    expect(result.current.design.template.lineSpacing).toBe(11)
    act(() => result.current.history.redo())
    expect(result.current.elementContext.textElements[0]?.position).toEqual({ x: 5, y: 3 })
  })

  it('lets one undo return to the design shown before a load', () => {
    const { result } = setup()
    act(() => result.current.onLineSpacingChange(13))
    act(() => result.current.applyLoadedTemplate(design({ textElements: [text('a', 'x')] })))
    expect(result.current.history.canUndo).toBe(true)
    act(() => result.current.history.undo())
    expect(result.current.design.template.lineSpacing).toBe(13)
    expect(result.current.history.canUndo).toBe(false)
  })
})

describe('resizing and QR editing', () => {
  it.each`
    size    | stored
    ${49.6} | ${50}
    ${600}  | ${500}
  `('stores a QR resize of $size as $stored, also in the selected QR options', ({ size, stored }) => {
    const { result } = setup(design({ qrCodeElements: [qr('q', 'data')] }))
    act(() => result.current.elementContext.handleResizeQR(0, size))
    expect(result.current.elementContext.qrCodeElements[0]?.options.size).toBe(stored)
    expect(result.current.elementContext.qrOptions.size).toBe(stored)
  })

  it('leaves the QR options alone for a resize to the current size', () => {
    const { result } = setup(design({ qrCodeElements: [qr('q', 'data')] }))
    const before = result.current.elementContext.qrOptions
    act(() => result.current.elementContext.handleResizeQR(0, 200.2))
    expect(result.current.elementContext.qrOptions).toBe(before)
  })

  it('adds nothing for blank data and adds a selected QR at (10, 10) for one character', () => {
    const { result } = setup()
    act(() => result.current.elementContext.handleQROptionsChange({ ...initialQROptions, data: '   ' }))
    expect(result.current.elementContext.qrCodeElements).toHaveLength(0)
    act(() =>
      result.current.elementContext.handleQROptionsChange({
        ...initialQROptions,
        data: 'x',
        logoVectorized: true,
        logoVectorData: '<svg/>',
      }),
    )
    const [added] = result.current.elementContext.qrCodeElements
    expect(added?.position).toEqual({ x: 10, y: 10 })
    expect(added?.options).toMatchObject({ data: 'x', logo_vectorized: true, logo_vector_data: '<svg/>' })
    expect(result.current.elementContext.selectedQRIndex).toBe(0)
  })

  it('places a new text 5 mm from the top left, and a second press only deselects', () => {
    const { result } = setup()
    act(() => result.current.elementContext.handleAddText())
    expect(result.current.elementContext.textElements[0]?.position.x).toBe(5)
    expect(result.current.elementContext.textElements[0]?.position.y).toBeCloseTo(241.84, 2)
    expect(result.current.elementContext.selectedElement).toBe('text')
    act(() => result.current.elementContext.handleAddText())
    expect(result.current.elementContext.textElements).toHaveLength(1)
    expect(result.current.elementContext.selectedElement).toBeNull()
  })
})

describe('loading a template file', () => {
  const longData = (n: number) => 'x'.repeat(n)
  // The read design is applied in a task after the one it arrives in.
  const andApplied = async (start: () => void) => {
    start()
    await new Promise((resolve) => setTimeout(resolve, 5))
  }

  it('asks once about every exceeding QR code, and Cancel keeps the design with no message', async () => {
    const loaded = design({ qrCodeElements: [qr('a', longData(1300), 'H'), qr('b', longData(2400), 'M')] })
    bridge.loadTemplate.mockResolvedValue(loaded)
    const { result } = setup()
    await act(() => andApplied(result.current.handleLoadTemplate))
    const request = result.current.confirmation.request
    expect(request).toMatchObject({ isOpen: true, title: 'QR Code Data Length Warning', confirmLabel: 'Continue' })
    expect(request.message).toContain('contains 2 QR codes with data exceeding the limit for their error correction levels.')
    expect(request.message).toContain('QR code (H): 1300 chars (limit: 1273), QR code (M): 2400 chars (limit: 2331)')
    expect(result.current.ui.state.isLoadingTemplate).toBe(false)
    act(() => result.current.confirmation.cancel())
    expect(result.current.elementContext.qrCodeElements).toHaveLength(0)
    expect(result.current.ui.state.templateSuccess).toBeNull()
  })

  it('asks "Load Template" only when the design has elements, then applies and reports', async () => {
    bridge.loadTemplate.mockResolvedValue(design({ qrCodeElements: [qr('n', 'new')] }))
    const { result } = setup(design({ textElements: [text('a', 'x')] }))
    await act(async () => result.current.handleLoadTemplate())
    expect(bridge.loadTemplate).not.toHaveBeenCalled()
    expect(result.current.confirmation.request.title).toBe('Load Template')
    await act(() => andApplied(result.current.confirmation.confirm))
    expect(result.current.elementContext.qrCodeElements.map((e) => e.id)).toEqual(['n'])
    expect(result.current.elementContext.textElements).toHaveLength(0)
    expect(result.current.elementContext.selectedQRIndex).toBe(0)
    expect(result.current.elementContext.qrOptions.data).toBe('new')
    expect(result.current.ui.state.templateSuccess).toBe('Template loaded successfully!')
  })

  it.each([
    ['a closed dialog stays silent', new CancellationError('Template load was cancelled by user'), null],
    [
      'a failure is worded',
      new Error('Failed to load template: Invalid template preset file format'),
      'Failed to load template: Invalid template preset file format\n\nThe template file appears to be invalid or corrupted.\n\nTry loading a different template file, or create a new template and add your elements again.',
    ],
  ])('%s', async (_name, failure, shown) => {
    bridge.loadTemplate.mockRejectedValue(failure)
    const { result } = setup()
    await act(async () => result.current.handleLoadTemplate())
    expect(result.current.ui.state.templateError).toBe(shown)
    expect(result.current.ui.state.isLoadingTemplate).toBe(false)
    expect(console.error).toHaveBeenCalledTimes(shown === null ? 0 : 1)
  })
})

describe('presets, export and save', () => {
  it('confirms a preset over a design with elements and reports its description', () => {
    const { result } = setup(design({ textElements: [text('a', 'x')] }))
    act(() => result.current.handleLoadBuiltinPreset('compact'))
    expect(result.current.confirmation.request.message).toBe(
      'Loading preset "compact" will replace your current template. All unsaved changes will be lost. Are you sure you want to continue?',
    )
    act(() => result.current.confirmation.confirm())
    expect(result.current.design.template.lineSpacing).toBe(8)
    expect(result.current.ui.state.templateSuccess).toBe(
      'Loaded preset: compact - Compact template with tighter spacing and smaller margins',
    )
  })

  it('shows the own message of an unknown preset without confirmation', () => {
    const { result } = setup()
    act(() => result.current.handleLoadBuiltinPreset('nope'))
    expect(result.current.ui.state.templateError).toBe('Preset "nope" not found')
  })

  it.each([
    ['succeeds', () => Promise.resolve(), true, null],
    ['is cancelled', () => Promise.reject(new CancellationError()), false, null],
    [
      'fails',
      () => Promise.reject(new Error('Failed to export PDF: PDF generation failed: bad font')),
      false,
      'Failed to export PDF: PDF generation failed: bad font\n\nPDF generation failed. This may be due to invalid template data or system resources.\n\nCheck that all elements are valid, try saving your template first, then export again.',
    ],
  ])('export that %s', async (_name, outcome, success, error) => {
    bridge.exportPDF.mockImplementation(outcome)
    const { result } = setup(design({ textElements: [text('a', 'x')] }))
    await act(async () => result.current.handleExportPDF())
    expect(bridge.exportPDF.mock.calls[0]?.[0]).toMatchObject({ lineStartOffset: 0, textElements: [{ id: 'a' }] })
    expect(result.current.ui.state).toMatchObject({ exportSuccess: success, exportError: error, isExporting: false })
  })

  it('asks before the save dialog when characters would be missing, and exports only on Continue', async () => {
    await initI18n()
    bridge.exportPDF.mockResolvedValue(undefined)
    const { result } = setup(design({ textElements: [text('a', 'Hi 🎉')] }))
    await act(async () => result.current.handleExportPDF())
    expect(bridge.exportPDF).not.toHaveBeenCalled()
    expect(result.current.confirmation.request).toMatchObject({ isOpen: true, variant: 'warning' })
    expect(result.current.confirmation.request.message).toContain('🎉 (U+1F389)')
    act(() => result.current.confirmation.cancel())
    expect(bridge.exportPDF).not.toHaveBeenCalled()
    expect(result.current.ui.state).toMatchObject({ exportSuccess: false, exportError: null, isExporting: false })
    await act(async () => result.current.handleExportPDF())
    await act(async () => result.current.confirmation.confirm())
    expect(bridge.exportPDF).toHaveBeenCalledTimes(1)
    expect(result.current.ui.state.exportSuccess).toBe(true)
  })

  it('saves the template with its watermark and the lists', async () => {
    bridge.saveTemplate.mockResolvedValue(undefined)
    const { result } = setup()
    const watermark = { text: 'W', font_size: 40, color: [1, 2, 3] as [number, number, number], opacity: 0.3, angle: 45 }
    act(() => result.current.onWatermarkChange(watermark))
    await act(async () => result.current.handleSaveTemplate())
    expect(bridge.saveTemplate.mock.calls[0]?.[0]).toMatchObject({ lineSpacing: 10, watermark })
    expect(result.current.ui.state.templateSuccess).toBe('Template saved successfully!')
    expect(result.current.ui.state.isSavingTemplate).toBe(false)
  })
})
