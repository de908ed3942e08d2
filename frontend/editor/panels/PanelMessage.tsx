import { useTranslation } from 'react-i18next'
import { useAutoDismiss } from '../../foundation/autoDismiss'
import type { TimedMessage } from './useTimedMessage'

interface PanelMessageProps {
  id?: string
  message: TimedMessage
  className?: string
}

/** A panel's message: an alert read politely that leaves by itself after its time. */
export function PanelMessage({ message, ...rest }: PanelMessageProps) {
  if (message.message === null) return null
  return <TimedBlock key={message.generation} text={message.message} message={message} {...rest} />
}

function TimedBlock({
  id,
  text,
  message,
  className = 'panel-message panel-message--error',
}: PanelMessageProps & { text: string }) {
  const { t } = useTranslation()
  const timer = useAutoDismiss(true, message.durationMs, message.clear)
  return (
    <div
      id={id}
      className={className}
      role="alert"
      aria-live="polite"
      title={t('panels.pressEscapeToDismiss', '{{message}}. Press Escape to dismiss', { message: text })}
      onMouseEnter={timer.handleMouseEnter}
      onMouseLeave={timer.handleMouseLeave}
    >
      {text}
    </div>
  )
}
