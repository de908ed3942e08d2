import { useEffect, useRef, useState } from 'react'
import { generateQRCode } from '../../foundation/bridge/qr'
import { isDeskhostContext } from '../../foundation/readiness'
import type { QROptions } from '../../foundation/model/types'
import { validateQRCodeDataLength } from '../../foundation/model/validation'
import { PREVIEW_DEBOUNCE_MS } from './options'
import { readLogoFit, type LogoFit } from './logoFit'

export interface QRPreviewState {
  url: string | null
  generating: boolean
  error: string | null
  /** Whether the shell was there at the last attempt. */
  inShell: boolean
  /** What the logo rule chose for the shown preview; null without a logo. */
  logoFit: LogoFit | null
}

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message
  return typeof failure === 'string' ? failure : String(failure)
}

/**
 * Renders `options` through the native command after each quiet spell of 300 ms. Requests may
 * overlap; only the newest answer is shown and every superseded image is released.
 */
export function useQRPreview(options: QROptions): QRPreviewState {
  const [url, setUrl] = useState<string | null>(null)
  const [generating, setGenerating] = useState(false)
  const [error, setError] = useState<string | null>(null)
  const [inShell, setInShell] = useState(() => isDeskhostContext())
  const [logoFit, setLogoFit] = useState<LogoFit | null>(null)
  const urlRef = useRef<string | null>(null)
  const latest = useRef(0)
  const mounted = useRef(true)

  const replaceUrl = (next: string | null) => {
    if (urlRef.current) URL.revokeObjectURL(urlRef.current)
    urlRef.current = next
    setUrl(next)
    if (next === null) setLogoFit(null)
  }

  useEffect(() => {
    mounted.current = true
    return () => {
      mounted.current = false
      latest.current += 1
      if (urlRef.current) URL.revokeObjectURL(urlRef.current)
      urlRef.current = null
    }
  }, [])

  useEffect(() => {
    const timer = setTimeout(() => {
      const request = ++latest.current
      setError(null)
      if (options.data.trim() === '') {
        replaceUrl(null)
        setGenerating(false)
        return
      }
      const shell = isDeskhostContext()
      setInShell(shell)
      if (!shell) {
        replaceUrl(null)
        setGenerating(false)
        return
      }
      const length = validateQRCodeDataLength(options.data, options.errorCorrection)
      if (!length.isValid) {
        console.error(length.error)
        replaceUrl(null)
        setError(length.error)
        setGenerating(false)
        return
      }
      setGenerating(true)
      const started = performance.now()
      // A synchronous throw becomes a failed preview like any other.
      Promise.resolve()
        .then(() => generateQRCode(options))
        .then(
          (png) => {
            if (!mounted.current || request !== latest.current) return
            replaceUrl(URL.createObjectURL(new Blob([new Uint8Array(png)], { type: 'image/png' })))
            setLogoFit(readLogoFit(png))
            setGenerating(false)
          },
          (failure: unknown) => {
            if (!mounted.current || request !== latest.current) return
            const took = (performance.now() - started).toFixed(2)
            console.error(`Failed to generate QR code preview (took ${took}ms):`, failure)
            replaceUrl(null)
            setError(messageOf(failure))
            setGenerating(false)
          },
        )
    }, PREVIEW_DEBOUNCE_MS)
    return () => clearTimeout(timer)
  }, [options])

  return { url, generating, error, inShell, logoFit }
}
