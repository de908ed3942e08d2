// A page for browser tests: the QR panel on its own, over a minimal application state.
import '../../../foundation/tokens/tokens.css'
import '../../../foundation/tokens/base.css'
import { useState } from 'react'
import { createRoot } from 'react-dom/client'
import i18n, { initI18n } from '../../../foundation/i18n/config'
import { initialQROptions } from '../../../foundation/model/constants'
import type { QROptions, StoredQRElement, StoredQROptions } from '../../../foundation/model/types'
import { setIPCConfirmed } from '../../../foundation/readiness'
import { ElementContextProvider, type ElementContextValue } from '../../context'
import { QRCodeEditor } from '../QRCodeEditor'
import { resizeImageIfNeeded } from '../resize'

function toStored(o: QROptions): StoredQROptions {
  const s: StoredQROptions = {
    data: o.data,
    size: o.size,
    foreground_color: o.foregroundColor,
    background_color: o.backgroundColor,
    error_correction: o.errorCorrection,
    shape: o.shape,
  }
  if (o.colorMode === 'gradient' && o.gradient) {
    s.foreground_gradient = { start_color: o.gradient.startColor, end_color: o.gradient.endColor, direction: o.gradient.direction }
  }
  if (o.logoData !== undefined) s.logo_data = o.logoData
  if (o.logoSizeRatio !== undefined) s.logo_size_ratio = o.logoSizeRatio
  if (o.transparency !== undefined) s.transparency = o.transparency
  if (o.cornerStyle !== undefined) s.corner_style = o.cornerStyle
  if (o.logoVectorized !== undefined) s.logo_vectorized = o.logoVectorized
  if (o.logoVectorData !== undefined) s.logo_vector_data = o.logoVectorData
  return s
}

const changes: QROptions[] = []

function Harness({ elements }: { elements: StoredQRElement[] }) {
  const [list, setList] = useState(elements)
  const [index, setIndex] = useState<number | null>(elements.length > 0 ? 0 : null)
  const [qrOptions, setQROptions] = useState<QROptions>(initialQROptions)
  const onChange = (o: QROptions) => {
    changes.push(o)
    setQROptions(o)
    setList((all) => all.map((el, i) => (i === index ? { ...el, options: toStored(o) } : el)))
  }
  const value = { qrCodeElements: list, selectedQRIndex: index, selectQR: setIndex, qrOptions } as unknown as ElementContextValue
  return (
    <ElementContextProvider value={value}>
      <QRCodeEditor element={index === null ? null : (list[index] ?? null)} onChange={onChange} />
    </ElementContextProvider>
  )
}

declare global {
  interface Window {
    __qrHarness?: {
      mount: (data: string[], language?: string) => Promise<void>
      changes: QROptions[]
      resize: (bytes: number[], maxSide?: number) => Promise<number[]>
    }
  }
}

window.__qrHarness = {
  changes,
  async mount(data, language = 'en') {
    await initI18n()
    await i18n.changeLanguage(language)
    document.documentElement.dir = i18n.dir(language)
    if (window.__DESKHOST_INTERNALS__) setIPCConfirmed(true)
    const elements = data.map(
      (d, n): StoredQRElement => ({
        type: 'qr',
        id: `qr-${n}`,
        options: toStored({ ...initialQROptions, data: d }),
        position: { x: 10, y: 10 },
      }),
    )
    createRoot(document.getElementById('root') as HTMLElement).render(<Harness elements={elements} />)
  },
  async resize(bytes, maxSide) {
    return Array.from(await resizeImageIfNeeded(new Uint8Array(bytes), maxSide))
  },
}
