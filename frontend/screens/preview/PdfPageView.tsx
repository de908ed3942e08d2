// The PDF's page drawn into a canvas, fitted into the preview and sharp at the screen's pixel
// ratio. Each size or ratio change draws anew off screen and swaps the result in, so the page
// never flickers; a new URL keeps the last drawing until its own page is drawn.

import { useEffect, useRef, useState, type RefObject } from 'react'
import { loadPdfRenderer } from './pdfRenderer'
import type { PdfPage } from './pdfPage'

export interface PdfPageViewProps {
  pdfUrl: string
  isReady: boolean
  title: string
  /** Called after each drawing of `pdfUrl`'s page. */
  onRendered: (pdfUrl: string) => void
  /** Called when `pdfUrl`'s page cannot be read or drawn. */
  onRenderError: (pdfUrl: string, message: string) => void
}

/** Room left around the page inside the frame, in CSS pixels per side. */
const PAGE_GAP_PX = 12

interface Box {
  width: number
  height: number
}

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}

function isCancellation(failure: unknown): boolean {
  return failure instanceof Error && failure.name === 'RenderingCancelledException'
}

/** The largest scale (CSS pixels per point) at which the page fits into `box`. */
export function fitScale(page: { widthPt: number; heightPt: number }, box: Box): number {
  const width = box.width - 2 * PAGE_GAP_PX
  const height = box.height - 2 * PAGE_GAP_PX
  if (width <= 0 || height <= 0 || page.widthPt <= 0 || page.heightPt <= 0) return 0
  return Math.min(width / page.widthPt, height / page.heightPt)
}

/** The window's device pixel ratio, following changes (another screen, a zoom step). */
export function useDevicePixelRatio(): number {
  const [ratio, setRatio] = useState(() => window.devicePixelRatio || 1)
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return
    const query = window.matchMedia(`(resolution: ${ratio}dppx)`)
    const onChange = () => setRatio(window.devicePixelRatio || 1)
    query.addEventListener('change', onChange)
    return () => query.removeEventListener('change', onChange)
  }, [ratio])
  return ratio
}

function useContentBox(ref: RefObject<HTMLElement | null>): Box | null {
  const [box, setBox] = useState<Box | null>(null)
  useEffect(() => {
    const element = ref.current
    if (!element) return
    const measure = () => {
      const width = Math.floor(element.clientWidth)
      const height = Math.floor(element.clientHeight)
      setBox((old) => (old && old.width === width && old.height === height ? old : { width, height }))
    }
    measure()
    if (typeof ResizeObserver !== 'function') return
    const observer = new ResizeObserver(measure)
    observer.observe(element)
    return () => observer.disconnect()
  }, [ref])
  return box
}

export function PdfPageView({ pdfUrl, isReady, title, onRendered, onRenderError }: PdfPageViewProps) {
  const hostRef = useRef<HTMLDivElement>(null)
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const [opened, setOpened] = useState<{ url: string; page: PdfPage } | null>(null)
  const box = useContentBox(hostRef)
  const pixelRatio = useDevicePixelRatio()
  const callbacks = useRef({ onRendered, onRenderError })
  callbacks.current = { onRendered, onRenderError }

  // Parse the document once per URL; the page stays open for redrawing until the URL changes.
  useEffect(() => {
    let live = true
    let page: PdfPage | null = null
    void (async () => {
      try {
        const renderer = await loadPdfRenderer()
        const response = await fetch(pdfUrl)
        const bytes = new Uint8Array(await response.arrayBuffer())
        if (!live) return
        const first = await renderer.openFirstPage(bytes)
        if (!live) {
          void first.close()
          return
        }
        page = first
        setOpened({ url: pdfUrl, page: first })
      } catch (failure) {
        if (live) callbacks.current.onRenderError(pdfUrl, messageOf(failure))
      }
    })()
    return () => {
      live = false
      if (page) void page.close()
    }
  }, [pdfUrl])

  useEffect(() => {
    if (!opened || opened.url !== pdfUrl || !box) return
    const scale = fitScale(opened.page, box)
    if (scale <= 0) return
    const scratch = document.createElement('canvas')
    const job = opened.page.draw(scratch, scale, pixelRatio)
    let live = true
    job.done.then(
      () => {
        const canvas = canvasRef.current
        if (!live || !canvas) return
        canvas.width = scratch.width
        canvas.height = scratch.height
        // CSS size times the ratio is exactly the backing size: one canvas pixel per screen pixel.
        canvas.style.width = `${scratch.width / pixelRatio}px`
        canvas.style.height = `${scratch.height / pixelRatio}px`
        // A plain (not GPU) canvas: painted with the page itself, so window snapshots hold it too.
        canvas.getContext('2d', { willReadFrequently: true })?.drawImage(scratch, 0, 0)
        scratch.width = 0
        callbacks.current.onRendered(pdfUrl)
      },
      (failure: unknown) => {
        if (live && !isCancellation(failure)) callbacks.current.onRenderError(pdfUrl, messageOf(failure))
      },
    )
    return () => {
      live = false
      job.cancel()
    }
  }, [opened, pdfUrl, box, pixelRatio])

  return (
    <div
      ref={hostRef}
      className={`pdf-preview-frame${isReady ? ' pdf-preview-frame--ready' : ''}`}
      role="img"
      aria-label={title}
      title={title}
      aria-busy={!isReady}
      data-pdf-url={pdfUrl}
    >
      <canvas ref={canvasRef} className="pdf-preview-page" aria-hidden="true" />
    </div>
  )
}
