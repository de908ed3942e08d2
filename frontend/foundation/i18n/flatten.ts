// A translation table as dotted keys and their texts, the form the table tests compare.

export function flattenTable(table: Record<string, unknown>, prefix = ''): Map<string, string> {
  const out = new Map<string, string>()
  for (const [key, value] of Object.entries(table)) {
    const path = prefix ? `${prefix}.${key}` : key
    if (typeof value === 'string') out.set(path, value)
    else for (const [k, v] of flattenTable(value as Record<string, unknown>, path)) out.set(k, v)
  }
  return out
}
