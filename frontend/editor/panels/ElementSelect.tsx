// The chooser a panel shows once there are two or more elements of its kind.

interface ElementSelectProps<T extends { id: string }> {
  id: string
  label: string
  elements: readonly T[]
  /** The chosen element's index, already clamped to the list. */
  value: number
  onSelect: (index: number) => void
  optionLabel: (element: T, index: number) => string
  editingLabel: string
  editingText: string
}

export function ElementSelect<T extends { id: string }>({
  id,
  label,
  elements,
  value,
  onSelect,
  optionLabel,
  editingLabel,
  editingText,
}: ElementSelectProps<T>) {
  if (elements.length < 2) return null
  return (
    <div className="panel-field">
      <label htmlFor={id} className="panel-field-label">
        {label}
      </label>
      <select
        id={id}
        className="panel-select"
        value={value}
        onChange={(event) => {
          const index = Number(event.target.value)
          if (Number.isInteger(index) && index >= 0 && index < elements.length) onSelect(index)
        }}
      >
        {elements.map((element, index) => (
          <option key={element.id} value={index}>
            {optionLabel(element, index)}
          </option>
        ))}
      </select>
      <p className="panel-editing-line">
        {editingLabel}: {editingText}
      </p>
    </div>
  )
}
