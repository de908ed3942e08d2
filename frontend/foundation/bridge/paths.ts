// Checks every path a dialog returns before anything is written to or read from it.

export const WINDOWS_DRIVE_PREFIX = /^[A-Za-z]:[\\/]/
export const MAX_PATH_LENGTH = 4096

const LIST_SENTENCE = 'The following characters are not allowed: < > : " | ? *'
const PORTABLE_MESSAGE = `File path contains illegal characters. This app restricts some characters to keep files portable across Windows/macOS/Linux. ${LIST_SENTENCE}`
const WINDOWS_MESSAGE = `File path contains illegal characters. Windows does not allow some characters in file paths. ${LIST_SENTENCE}`
const TRAVERSAL_MESSAGE = 'Directory traversal detected. Path contains invalid characters.'

export interface PathCheck {
  isValid: boolean
  error: string | null
}

const invalid = (error: string): PathCheck => ({ isValid: false, error })

export function validateFilePath(path: string): PathCheck {
  if (!path) return invalid('File path is required')
  let decoded = path
  try {
    decoded = decodeURIComponent(path)
  } catch {
    decoded = path
  }
  if (decoded.startsWith('\\\\?\\') || decoded.startsWith('\\\\.\\')) {
    return invalid(
      'Windows extended/device paths (e.g., \\\\?\\C:\\...) are not supported. Please choose a shorter/standard path.',
    )
  }
  const hasDrive = WINDOWS_DRIVE_PREFIX.test(decoded)
  const rooted = hasDrive || decoded.startsWith('\\\\')
  if (decoded.includes('\\') && !rooted) return invalid(PORTABLE_MESSAGE)
  if (decoded.replace(/\\/g, '/').split('/').some((segment) => segment === '..')) return invalid(TRAVERSAL_MESSAGE)
  const body = hasDrive ? decoded.slice(2) : decoded
  if (/[<>:"|?*]/.test(body)) return invalid(rooted ? WINDOWS_MESSAGE : PORTABLE_MESSAGE)
  if (/[\u0000-\u001f]/.test(decoded)) {
    return invalid('File path contains illegal characters (control characters are not supported).')
  }
  if (/%2e%2e|%2f/i.test(path)) return invalid(TRAVERSAL_MESSAGE)
  if (path.length > MAX_PATH_LENGTH) return invalid('File path is invalid (empty or too long)')
  return { isValid: true, error: null }
}
