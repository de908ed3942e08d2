import type { QROptions } from '../../foundation/model/types'

/**
 * Applies a change to the newest shown options and hands the result upstream; a change that
 * gives null leaves the options as they are and reports nothing.
 */
export type QREdit = (change: (current: QROptions) => QROptions | null) => void

/** What every section of the QR panel is given. */
export interface QRSectionProps {
  /** The options the panel shows. */
  shown: QROptions
  edit: QREdit
  /** The panel-unique id for a label or box, so that ids stay unique with two panels open. */
  id: (name: string) => string
}
