// Joins folder and file names in the style of the first part, so that the cache folder the shell
// reports (a drive path, a UNC share or a POSIX path) keeps its own separators.

const DRIVE_ROOT = /^[A-Za-z]:[\\/]/

function trimTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, '')
}

function trimSlashes(text: string): string {
  return text.replace(/^\/+/, '').replace(/\/+$/, '')
}

export function joinPath(...parts: string[]): string {
  const present = parts.filter((part) => typeof part === 'string' && part.length > 0)
  const first = present[0]
  if (first === undefined) return ''

  const isDrive = DRIVE_ROOT.test(first)
  const isUnc = first.startsWith('\\\\')
  const isWindows = isDrive || isUnc

  const head = first.replace(/\\/g, '/')
  let root = ''
  let rest = head
  if (isDrive) {
    root = first.slice(0, 3)
    rest = head.slice(3)
  } else if (isUnc) {
    root = '\\\\'
    rest = head.slice(2)
  } else if (head.startsWith('/')) {
    root = '/'
    rest = head.replace(/^\/+/, '')
  }
  let joined = trimTrailingSlashes(rest)
  for (const part of present.slice(1)) {
    const piece = trimSlashes(part.replace(/\\/g, '/'))
    if (piece.length > 0) joined = joined.length > 0 ? `${joined}/${piece}` : piece
  }
  if (isWindows) {
    root = root.replace(/\//g, '\\')
    joined = joined.replace(/\//g, '\\')
  }
  return root + joined
}
