import { getRTLIconClass } from './rtl'

export interface HistoryButtonProps {
  onClick: () => void
  disabled: boolean
  title: string
  ariaLabel: string
  iconChar: string
  iconClass?: string
  label: string
}

/** Undo or redo: an icon mirrored in right-to-left languages, a blank and the label. */
export function HistoryButton({ onClick, disabled, title, ariaLabel, iconChar, iconClass, label }: HistoryButtonProps) {
  const iconClasses = ['history-button__icon', iconClass, getRTLIconClass()].filter(Boolean).join(' ')
  return (
    <button
      type="button"
      className="button button--warning"
      onClick={onClick}
      disabled={disabled}
      title={title}
      aria-label={ariaLabel}
    >
      <span className={iconClasses} aria-hidden="true">
        {iconChar}
      </span>{' '}
      {label}
    </button>
  )
}
