// Printing: a temporary copy of the PDF in the application's cache folder handed to the system's
// PDF viewer, with inline and popup printing as fallbacks. The copies are removed again later.
// Inline printing hands the PDF to the desktop shell, which prints that document itself (vectors,
// full size). Elsewhere the window prints, and its print style sheet leaves only the drawn page.

import { useCallback, useEffect, useRef, type MutableRefObject } from 'react'
import type { TFunction } from 'i18next'
import { detectOS } from '../../foundation/platform'
import { isDeskhostContext, shellModuleLoaders } from '../../foundation/readiness'
import { appCacheDir } from '../../foundation/shell/path'
import { POPUP_PRINT_DELAY_MS, TEMP_FILE_CLEANUP_DELAY_MS, TEMP_FILE_PREFIX } from './constants'
import { joinPath } from './joinPath'

export const LINUX_VIEWER_HINT =
  'On Linux this uses your default PDF viewer (usually via xdg-open). If nothing opens, install xdg-utils + a PDF viewer (e.g., Evince/Okular) and set a default app for PDFs.'

export interface PrintPreviewFileManager {
  createTempFileAndOpen: (bytes: Uint8Array) => Promise<void>
  handlePrint: (
    bytes: Uint8Array | null,
    setError: (error: string | null) => void,
    t: TFunction,
    setStatus: (status: string | null) => void,
    pdfUrl: string | null,
  ) => Promise<void>
  isMountedRef: MutableRefObject<boolean>
}

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure)
}

async function removeQuietly(path: string): Promise<void> {
  try {
    const fs = await shellModuleLoaders.fs()
    await fs.remove(path)
  } catch {
    // Already gone, or the cache folder is not ours to clean any more.
  }
}

/** Focuses and prints `target`; false when it has no print operation or printing threw. */
function printWindow(target: Window | null | undefined): boolean {
  if (!target || typeof target.print !== 'function') return false
  try {
    target.focus()
  } catch {
    // Focus is a courtesy; printing may still work.
  }
  try {
    target.print()
    return true
  } catch {
    return false
  }
}

interface PrintHandler {
  postMessage: (documentBase64: string) => void
}

function base64Of(bytes: Uint8Array): string {
  let text = ''
  const chunk = 0x8000
  for (let i = 0; i < bytes.length; i += chunk) {
    text += String.fromCharCode(...bytes.subarray(i, i + chunk))
  }
  return btoa(text)
}

/**
 * Hands the PDF to the desktop shell, which prints the document itself (vectors, full size)
 * rather than this window; false where no shell takes it. Typed arrays do not survive the
 * message's serialisation, so the bytes travel as Base64 text.
 */
function printDocument(bytes: Uint8Array | null): boolean {
  const handler = (window as { webkit?: { messageHandlers?: Record<string, PrintHandler | undefined> } }).webkit
    ?.messageHandlers?.pagemintPrint
  if (!bytes || !handler) return false
  try {
    handler.postMessage(base64Of(bytes))
    return true
  } catch {
    return false
  }
}

function writePopupDocument(popup: Window, url: string): void {
  const doc = popup.document
  doc.open()
  doc.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body></body></html>')
  doc.close()
  doc.title = 'Print PDF'
  const style = doc.createElement('style')
  style.textContent = 'html,body{margin:0;padding:0;overflow:hidden;width:100%;height:100%}embed{width:100%;height:100%;border:0}'
  doc.head.append(style)
  const viewer = doc.createElement('embed')
  viewer.setAttribute('type', 'application/pdf')
  // Set as a property so the URL is never parsed as markup.
  viewer.src = url
  doc.body.append(viewer)
  const startPrint = () => popup.setTimeout(() => printWindow(popup), POPUP_PRINT_DELAY_MS)
  if (doc.readyState === 'complete') startPrint()
  else popup.addEventListener('load', startPrint, { once: true })
}

export function usePrintPreviewFileManager(): PrintPreviewFileManager {
  const filesRef = useRef<string[]>([])
  const timerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const isMountedRef = useRef(true)

  useEffect(() => {
    isMountedRef.current = true
    return () => {
      isMountedRef.current = false
      clearTimeout(timerRef.current)
      timerRef.current = undefined
      const left = filesRef.current
      if (left.length === 0 || !isDeskhostContext()) return
      filesRef.current = []
      // The viewer may still be reading the newest copy; give it the usual grace.
      setTimeout(() => {
        for (const path of left) void removeQuietly(path)
      }, TEMP_FILE_CLEANUP_DELAY_MS)
    }
  }, [])

  const createTempFileAndOpen = useCallback(async (bytes: Uint8Array) => {
    if (!isDeskhostContext()) throw new Error('Print preview is only available in Deskhost mode')
    const [shellOpen, fs] = await Promise.all([shellModuleLoaders.shellOpen(), shellModuleLoaders.fs()])

    const earlier = filesRef.current
    filesRef.current = []
    await Promise.all(earlier.map((path) => removeQuietly(path)))

    const name = `${TEMP_FILE_PREFIX}${Date.now()}.pdf`
    const folder = await appCacheDir()
    const fullPath = joinPath(folder, name)

    await fs.writeFile(name, bytes, { baseDir: 'AppCache' })
    filesRef.current.push(fullPath)

    await shellOpen.open(fullPath)

    clearTimeout(timerRef.current)
    timerRef.current = setTimeout(() => {
      timerRef.current = undefined
      if (!isDeskhostContext()) return
      const index = filesRef.current.indexOf(fullPath)
      if (index === -1) return
      filesRef.current.splice(index, 1)
      void removeQuietly(fullPath)
    }, TEMP_FILE_CLEANUP_DELAY_MS)
  }, [])

  const handlePrint = useCallback<PrintPreviewFileManager['handlePrint']>(
    async (bytes, setError, t, setStatus, pdfUrl) => {
      const hint = detectOS() === 'linux' ? LINUX_VIEWER_HINT : null
      const withHint = (text: string) => (hint ? `${text}. ${hint}` : text)
      setStatus('Opening system PDF viewer…')

      let viewerFailure: string
      try {
        if (!bytes) throw new Error('No PDF to print')
        await createTempFileAndOpen(bytes)
        setStatus('Opened in system PDF viewer. Use Cmd/Ctrl+P in the viewer to open the OS print dialog.')
        return
      } catch (failure) {
        viewerFailure = messageOf(failure)
      }
      const viewerStatus = withHint(`System viewer failed (${viewerFailure})`)
      setStatus(`${viewerStatus}; trying inline print…`)

      if (printDocument(bytes) || printWindow(window)) {
        setStatus(
          `${viewerStatus}; sent inline print command (fallback). If no dialog appears, please fix the system viewer method.`,
        )
        return
      }
      setStatus('Inline print failed: Print fallback unavailable: iframe/window.print missing')

      const printFailed = t('printPreview.printFailed', { errorMessage: withHint(viewerFailure) })
      let extraUrl: string | null = null
      try {
        const popup = window.open('', '_blank')
        if (!popup) {
          setStatus('Popup blocked; no print dialog shown: Popup window could not be opened')
          setError(printFailed)
          return
        }
        let url = pdfUrl
        if (!url) {
          if (!bytes) throw new Error('No PDF to print')
          extraUrl = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/pdf' }))
          url = extraUrl
        }
        writePopupDocument(popup, url)
        const made = extraUrl
        // Released when the popup goes; listening only now skips the blank page it replaced.
        if (made) popup.addEventListener('unload', () => URL.revokeObjectURL(made), { once: true })
        try {
          popup.focus()
        } catch {
          // Focus is a courtesy.
        }
        setStatus('Opened PDF window and triggered print (popup fallback)')
      } catch (failure) {
        if (extraUrl) URL.revokeObjectURL(extraUrl)
        setError(printFailed)
        setStatus(`Print failed; please retry: ${messageOf(failure)}`)
      }
    },
    [createTempFileAndOpen],
  )

  return { createTempFileAndOpen, handlePrint, isMountedRef }
}
