// Field pieces the element panels share: the place with its notice, and the pasted text of a
// number field.

import type { ClipboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { validatePosition, type Position } from '../../foundation/model'
import type { PositionBounds } from '../context'
import { PanelMessage } from './PanelMessage'
import { PositionInput } from './PositionInput'
import { clampPositionWithNotice } from './shared'
import type { TimedMessage } from './useTimedMessage'

export interface PlaceFieldProps {
  /** The id of the notice below the fields. */
  messageId: string
  position: Position
  bounds: PositionBounds
  /** Says where elements may go when a typed place had to move inside the bounds. */
  message: TimedMessage
  onChange: (position: Position) => void
}

/** The element's X and Y, limited to the bounds, with the notice that says so. */
export function PlaceField({ messageId, position, bounds, message, onChange }: PlaceFieldProps) {
  const { t } = useTranslation()
  return (
    <>
      <PositionInput
        position={position}
        onChange={(next) => onChange(clampPositionWithNotice(next, bounds, validatePosition, message, t))}
        minX={bounds.minX}
        maxX={bounds.maxX}
        minY={bounds.minY}
        maxY={bounds.maxY}
      />
      <PanelMessage id={messageId} message={message} />
    </>
  )
}

/**
 * Takes a paste into a number field over from the browser: its trimmed text, or null when it
 * holds nothing but white space (then the field stays as it is).
 */
export function takePaste(event: ClipboardEvent<HTMLInputElement>): string | null {
  event.preventDefault()
  const pasted = event.clipboardData.getData('text').trim()
  return pasted === '' ? null : pasted
}
