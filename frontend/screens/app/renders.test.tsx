// What an edit draws again: the main screen (header, side bars, canvas, dialogs) on the real
// application state, with the leaf components counted as they render.

import { act, cleanup, fireEvent, render } from '@testing-library/react'
import type { ComponentType } from 'react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import type { DeserializedTemplate } from '../../foundation/presets'

const renders = vi.hoisted(() => new Map<string, number>())

/** Wraps a module's plain function components so that each render is counted under a name. */
function counted<M extends Record<string, unknown>>(module: M, names: Partial<Record<keyof M, (props: never) => string>>): M {
  const wrapped: Record<string, unknown> = { ...module }
  for (const [name, key] of Object.entries(names) as [string, (props: unknown) => string][]) {
    const Inner = module[name] as ComponentType<unknown>
    wrapped[name] = (props: unknown) => {
      const k = key(props)
      renders.set(k, (renders.get(k) ?? 0) + 1)
      return <Inner {...(props as object)} />
    }
  }
  return wrapped as M
}

vi.mock('../../foundation/readiness', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../foundation/readiness')>()),
  isDeskhostContext: () => false,
}))
vi.mock('../../editor/canvas/elements', async (importOriginal) =>
  counted(await importOriginal<typeof import('../../editor/canvas/elements')>(), {
    QRElement: (p: { qrCode: StoredQRElement }) => `box ${p.qrCode.id}`,
    TextElement: (p: { element: StoredTextElement }) => `box ${p.element.id}`,
    ImageElement: (p: { element: StoredImageElement }) => `box ${p.element.id}`,
  }),
)
vi.mock('../../editor/sidebar/ResizeHandle', async (importOriginal) =>
  counted(await importOriginal<typeof import('../../editor/sidebar/ResizeHandle')>(), {
    ResizeHandle: (p: { side: string }) => `${p.side} side bar`,
  }),
)
vi.mock('../../editor/sidebar/LineSpacingSlider', async (importOriginal) =>
  counted(await importOriginal<typeof import('../../editor/sidebar/LineSpacingSlider')>(), {
    LineSpacingSlider: () => 'line spacing',
  }),
)
vi.mock('../../editor/panels/WatermarkEditor', async (importOriginal) =>
  counted(await importOriginal<typeof import('../../editor/panels/WatermarkEditor')>(), {
    WatermarkEditor: () => 'watermark editor',
  }),
)
vi.mock('../header/Header', async (importOriginal) =>
  counted(await importOriginal<typeof import('../header/Header')>(), { Header: () => 'header' }),
)
vi.mock('../dialogs/ConfirmationDialog', async (importOriginal) =>
  counted(await importOriginal<typeof import('../dialogs/ConfirmationDialog')>(), {
    ConfirmationDialog: () => 'confirmation dialog',
  }),
)
vi.mock('../preview/PrintPreview', async (importOriginal) =>
  counted(await importOriginal<typeof import('../preview/PrintPreview')>(), { PrintPreview: () => 'print preview' }),
)
vi.mock('../../editor/panels/TextEditor', async (importOriginal) =>
  counted(await importOriginal<typeof import('../../editor/panels/TextEditor')>(), {
    TextEditor: () => 'text editor',
  }),
)

import { MainScreen } from '../App'
import { AudioProvider } from '../startup'
import { useAppController, type AppController } from './controller'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(cleanup)

const text = (n: number): StoredTextElement => ({
  type: 'text',
  id: `text-${n}`,
  text: `Line ${n}`,
  font: 'Helvetica',
  font_size: 12,
  color: [0, 0, 0],
  position: { x: 10, y: 200 - n * 12 },
})
// No data and no bytes, so nothing is asked of the native side.
const qr: StoredQRElement = {
  type: 'qr',
  id: 'qr-1',
  options: { data: '', size: 200, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'M', shape: 'square' },
  position: { x: 100, y: 10 },
}
const image: StoredImageElement = { type: 'image', id: 'image-1', image_data: [], width: 30, height: 20, position: { x: 10, y: 10 } }

const loaded: DeserializedTemplate = {
  template: { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, lineStartOffset: 0, lineEndOffset: 0 },
  qrCodeElements: [qr],
  textElements: [1, 2, 3, 4].map(text),
  imageElements: [image],
}

/** The main screen as the application shows it. */
function Screen({ expose }: { expose: (app: AppController) => void }) {
  const app = useAppController()
  expose(app)
  return <MainScreen app={app} />
}

const nextFrames = () =>
  act(async () => {
    for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(() => resolve(null)))
  })

async function setup() {
  let app: AppController | null = null
  const view = render(
    <AudioProvider>
      <Screen expose={(a) => (app = a)} />
    </AudioProvider>,
  )
  const current = () => app as unknown as AppController
  act(() => current().applyLoadedTemplate(loaded))
  act(() => current().selection.selectText(1))
  await nextFrames()
  return { ...view, app: current }
}

const textArea = (container: HTMLElement) => container.querySelector<HTMLTextAreaElement>('#text-content') as HTMLTextAreaElement

describe('an edit draws again only what it changed', () => {
  it.each([
    {
      edit: 'a keystroke in the text area',
      run: ({ container }: Awaited<ReturnType<typeof setup>>) => {
        const area = textArea(container)
        fireEvent.change(area, { target: { value: `${area.value}x` } })
      },
    },
    {
      edit: 'an arrow key on the page',
      run: ({ container }: Awaited<ReturnType<typeof setup>>) => {
        const page = container.querySelector('.canvas') as HTMLElement
        page.focus()
        fireEvent.keyDown(page, { key: 'ArrowRight' })
      },
    },
    {
      edit: 'undo of a typed letter',
      before: ({ container }: Awaited<ReturnType<typeof setup>>) => {
        const area = textArea(container)
        fireEvent.change(area, { target: { value: `${area.value}x` } })
      },
      run: ({ app }: Awaited<ReturnType<typeof setup>>) => act(() => app().history.undo()),
      // Its redo button comes on.
      also: ['header'],
    },
  ])('$edit: the selected text and its editor, nothing else (no header, dialog or preview)', async ({ run, before, also = [] }) => {
    const screen = await setup()
    if (before) {
      before(screen)
      await nextFrames()
    }
    const textBefore = screen.app().design.textElements[1]
    renders.clear()
    await run(screen)
    await nextFrames()
    // The edit took effect, so the counts below are of a real change.
    expect(screen.app().design.textElements[1]).not.toBe(textBefore)
    expect(screen.app().design.textElements[0]).toBe(loaded.textElements[0])
    expect([...renders.keys()].sort()).toEqual(['box text-2', 'text editor', ...also].sort())
  })

  it('shows the edit where the user looks: the box on the page, the entry in the list, the field', async () => {
    const screen = await setup()
    const area = textArea(screen.container)
    fireEvent.change(area, { target: { value: 'Line 2 and more' } })
    await nextFrames()
    const boxes = [...screen.container.querySelectorAll('.text-element')].map((b) => b.textContent)
    expect(boxes).toEqual(['Line 1', 'Line 2 and more', 'Line 3', 'Line 4'])
    const entries = [...screen.container.querySelectorAll('.element-label')].map((e) => e.textContent)
    expect(entries.slice(1, 3)).toEqual(['Line 1 (12pt)', 'Line 2 and more (12pt)'])
    expect(textArea(screen.container).value).toBe('Line 2 and more')
  })
})

describe('typing faster than the page draws', () => {
  it('keeps every letter: the field at once, the page and the list in the next frame, one undo step', async () => {
    const screen = await setup()
    const stepsBefore = screen.app().history.store.getState().history.length
    const area = textArea(screen.container)
    // Keystrokes with no frame between them: the design is told of each, the page once.
    for (const letter of 'Dear') fireEvent.change(area, { target: { value: `${textArea(screen.container).value}${letter}` } })
    expect(textArea(screen.container).value).toBe('Line 2Dear')
    await nextFrames()
    expect(screen.container.querySelectorAll('.text-element')[1]?.textContent).toBe('Line 2Dear')
    expect([...screen.container.querySelectorAll('.element-label')][2]?.textContent).toBe('Line 2Dear (12pt)')
    expect(screen.app().history.store.getState().history.length).toBe(stepsBefore + 1)
    act(() => screen.app().history.undo())
    await nextFrames()
    expect(textArea(screen.container).value).toBe('Line 2')
  })
})
