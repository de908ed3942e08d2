export type { Margins } from '../../foundation/model'
export type { PositionBounds } from '../context'
export type ElementKind = 'qr' | 'text' | 'image'
