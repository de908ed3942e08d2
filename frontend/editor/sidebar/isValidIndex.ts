/** True when `length` is a whole number of 0 or more and `index` a whole number below it. */
export function isValidIndex(index: unknown, length: unknown): index is number {
  return (
    typeof length === 'number' &&
    Number.isInteger(length) &&
    length >= 0 &&
    typeof index === 'number' &&
    Number.isInteger(index) &&
    index >= 0 &&
    index < length
  )
}
