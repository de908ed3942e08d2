// The one place that turns any thrown value into an Error; the translations layer and the
// native bridge both import it.

function isBlank(text: string): boolean {
  return text.trim().length === 0
}

export function ensureError(value: unknown, fallback = 'Unknown error'): Error {
  if (value instanceof Error) return value
  if (typeof value === 'string') return new Error(isBlank(value) ? fallback : value)
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') {
    return new Error(String(value))
  }
  if (typeof value === 'object' && value !== null) {
    try {
      const json = JSON.stringify(value)
      // JSON.stringify answers undefined for objects whose toJSON gives nothing.
      return new Error(typeof json === 'string' ? json : fallback)
    } catch {
      return new Error(fallback)
    }
  }
  return new Error(fallback)
}
