import { useTranslation } from 'react-i18next'
import type { TimedMessage } from './useTimedMessage'

/** A panel's message: an alert read politely, paused while the pointer rests on it. */
export function PanelMessage({
  id,
  message,
  className = 'panel-message panel-message--error',
}: {
  id?: string
  message: TimedMessage
  className?: string
}) {
  const { t } = useTranslation()
  if (message.message === null) return null
  return (
    <div
      id={id}
      className={className}
      role="alert"
      aria-live="polite"
      title={t('panels.pressEscapeToDismiss', '{{message}}. Press Escape to dismiss', { message: message.message })}
      onMouseEnter={message.onMouseEnter}
      onMouseLeave={message.onMouseLeave}
    >
      {message.message}
    </div>
  )
}
