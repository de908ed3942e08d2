// Draws the first page of a PDF into a canvas with the PDF renderer. Loaded only when the preview
// opens, so the renderer costs nothing at start-up. Everything it needs (its worker and the data
// of the standard fonts, which our PDFs use without embedding) comes from the app's own assets.

import { getDocument, PDFWorker, GlobalWorkerOptions, type PDFPageProxy, type RenderTask } from 'pdfjs-dist'
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url'

/** Where the build puts the renderer's standard font files (see vite.config.ts). */
export const STANDARD_FONT_DATA_PATH = '/pdfjs/standard_fonts/'

GlobalWorkerOptions.workerSrc = workerUrl

// One worker for the whole session: starting one costs more than parsing a one-page letter.
let sharedWorker: PDFWorker | null = null
function worker(): PDFWorker {
  if (!sharedWorker || sharedWorker.destroyed) sharedWorker = new PDFWorker()
  return sharedWorker
}

/** Starts the worker ahead of the first document. */
export function warmUp(): void {
  worker()
}

export interface PdfPage {
  /** The page's size in PDF points (1/72 inch), rotation applied. */
  widthPt: number
  heightPt: number
  /**
   * Draws the page at `scale` CSS pixels per point into `canvas`, with `pixelRatio` device pixels
   * per CSS pixel. Resolves once drawn; rejects with a cancellation when `cancel` runs first.
   */
  draw: (canvas: HTMLCanvasElement, scale: number, pixelRatio: number) => { done: Promise<void>; cancel: () => void }
  close: () => Promise<void>
}

/** Opens `data` (copied: the renderer takes its buffer over) and gives its first page. */
export async function openFirstPage(data: Uint8Array): Promise<PdfPage> {
  const task = getDocument({
    data: data.slice(),
    worker: worker(),
    standardFontDataUrl: new URL(STANDARD_FONT_DATA_PATH, document.baseURI).href,
    // The export's fonts, not whatever the system calls Helvetica.
    useSystemFonts: false,
    isEvalSupported: false,
    enableXfa: false,
  })
  let page: PDFPageProxy
  try {
    const doc = await task.promise
    page = await doc.getPage(1)
  } catch (failure) {
    await task.destroy()
    throw failure
  }
  const base = page.getViewport({ scale: 1 })
  return {
    widthPt: base.width,
    heightPt: base.height,
    draw(canvas, scale, pixelRatio) {
      const viewport = page.getViewport({ scale: scale * pixelRatio })
      canvas.width = Math.max(1, Math.round(viewport.width))
      canvas.height = Math.max(1, Math.round(viewport.height))
      const render: RenderTask = page.render({ canvas, viewport, background: 'rgb(255,255,255)' })
      return { done: render.promise, cancel: () => render.cancel() }
    },
    close: () => task.destroy(),
  }
}
