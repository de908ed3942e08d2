// The lazily loaded PDF renderer: the first call fetches its chunk and starts its worker; a
// failed load is forgotten, so the next preview tries again.

import type * as PdfPageModule from './pdfPage'

export type PdfRenderer = typeof PdfPageModule

let loading: Promise<PdfRenderer> | null = null

export function loadPdfRenderer(): Promise<PdfRenderer> {
  if (!loading) {
    loading = import('./pdfPage').then(
      (renderer) => {
        renderer.warmUp()
        return renderer
      },
      (failure: unknown) => {
        loading = null
        throw failure
      },
    )
  }
  return loading
}
