// SLOT: stands in for the QR-code editor until editor/qr exports `QRCodeEditor`.

import type { QROptions, StoredQRElement } from '../../foundation/model'

export interface QRCodeEditorSlotProps {
  element: StoredQRElement | null
  onChange: (options: QROptions) => void
}

export function QRCodeEditorSlot({ element }: QRCodeEditorSlotProps) {
  return <div className="qr-editor-slot" data-qr-id={element?.id ?? ''} />
}
