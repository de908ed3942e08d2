// The desktop webview's media player cannot read from the application's own URL scheme, but it
// plays blob URLs; the page fetches the bytes (which the scheme serves fine) and hands it those.

/** Whether media elements need blob URLs: the page is not served over http(s). */
export function needsBlobMedia(): boolean {
  const protocol = window.location.protocol
  return protocol !== 'http:' && protocol !== 'https:'
}

/** An object URL holding the bytes at `path`; the caller revokes it. */
export async function fetchMediaObjectUrl(path: string, type: string): Promise<string> {
  const response = await fetch(path)
  if (!response.ok) throw new Error(`Failed to load ${path}: status ${response.status}`)
  const bytes = await response.blob()
  return URL.createObjectURL(new Blob([bytes], { type }))
}
