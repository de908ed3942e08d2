// Turns a technical failure into the text the user reads: the message, then a suggestion and
// an action chosen by keyword rules.

export interface EnhancedError {
  message: string
  suggestion?: string
  action?: string
}

interface Rule {
  when: (text: string) => boolean
  suggestion: string
  action?: string
}

interface Group {
  when: (text: string) => boolean
  rules: Rule[]
}

const has = (text: string, ...words: string[]): boolean => words.some((word) => text.includes(word))

const SIZE_PHRASES = [
  ['image', 'size'],
  ['file', 'size'],
  ['file', 'too', 'large'],
  ['image', 'too', 'large'],
  ['payload', 'too', 'large'],
  ['request', 'entity', 'too', 'large'],
  ['content', 'length', 'too', 'large'],
].map((words) => new RegExp(`\\b${words.join('\\s+')}\\b`))

const always = () => true

const GROUPS: Group[] = [
  {
    when: (t) => has(t, 'file path', 'invalid file path'),
    rules: [
      {
        when: (t) => has(t, 'illegal characters'),
        suggestion: 'The file path contains invalid characters. Please choose a different location or rename the file.',
        action: 'Try saving to a different folder or use a simpler filename without special characters.',
      },
      {
        when: (t) => has(t, 'directory traversal', 'invalid characters'),
        suggestion: 'The file path is invalid. Please select a valid location using the file dialog.',
        action: 'Use the file dialog to choose a location instead of typing the path manually.',
      },
      {
        when: (t) => has(t, 'too long'),
        suggestion: 'The file path is too long. Please choose a location closer to the root directory.',
        action: 'Try saving to a folder with a shorter path, or move the file to a different location.',
      },
    ],
  },
  {
    when: (t) => has(t, 'pdf') && has(t, 'generation'),
    rules: [
      {
        when: (t) => has(t, 'timeout', 'timed out'),
        suggestion: 'PDF generation took too long. This may happen with very large templates or complex layouts.',
        action: 'Try reducing the number of elements, simplifying the template, or breaking it into smaller parts.',
      },
      {
        when: (t) => has(t, 'failed', 'error'),
        suggestion: 'PDF generation failed. This may be due to invalid template data or system resources.',
        action: 'Check that all elements are valid, try saving your template first, then export again.',
      },
    ],
  },
  {
    when: (t) => has(t, 'file') && has(t, 'read', 'write', 'not found', 'missing'),
    rules: [
      {
        when: (t) => has(t, 'permission', 'access'),
        suggestion: 'File access was denied. The file may be open in another program or you may not have permission.',
        action: "Close the file if it's open elsewhere, or try saving to a different location where you have write permissions.",
      },
      {
        when: (t) => has(t, 'not found', 'missing'),
        suggestion: 'The file could not be found. It may have been moved or deleted.',
        action: 'Check that the file still exists at the expected location, or select it again using the file dialog.',
      },
    ],
  },
  {
    when: (t) => has(t, 'image', 'png', 'jpeg'),
    rules: [
      {
        when: (t) => has(t, 'corrupted', 'invalid'),
        suggestion: 'The image file appears to be corrupted or in an unsupported format.',
        action: 'Try opening the image in an image editor and saving it again, or use a different image file.',
      },
      {
        when: (t) => has(t, 'too large') || SIZE_PHRASES.some((phrase) => phrase.test(t)),
        suggestion: 'The image file is too large to process efficiently.',
        action: 'Try resizing or compressing the image before adding it to the template.',
      },
    ],
  },
  {
    when: (t) => has(t, 'qr') && has(t, 'length', 'exceeds'),
    rules: [{ when: always, suggestion: 'The QR code data is too long for the selected error correction level.' }],
  },
  {
    when: (t) => has(t, 'template', 'preset'),
    rules: [
      {
        when: (t) => has(t, 'invalid', 'corrupted'),
        suggestion: 'The template file appears to be invalid or corrupted.',
        action: 'Try loading a different template file, or create a new template and add your elements again.',
      },
      {
        when: (t) => has(t, 'not found', 'missing'),
        suggestion: 'The template file could not be found or loaded.',
        action: 'Check that the file exists and is a valid template file, or try selecting it again.',
      },
    ],
  },
  {
    // The desktop shell's channel that is not (yet) usable: in the desktop application this
    // means it is still starting, not that a network is down.
    when: (t) => has(t, 'deskhost api is not available', 'deskhost ipc'),
    rules: [
      {
        when: always,
        suggestion: 'The application is still starting and cannot do this yet.',
        action: 'Wait a moment, then try again.',
      },
    ],
  },
  {
    when: (t) => has(t, 'network', 'fetch', 'api'),
    rules: [
      {
        when: always,
        suggestion: 'A network or API request failed. This may be a temporary issue.',
        action:
          'Check your internet connection and try again. If the problem persists, the service may be temporarily unavailable.',
      },
    ],
  },
  {
    when: (t) => has(t, 'timeout', 'timed out'),
    rules: [
      {
        when: always,
        suggestion: 'The operation took too long to complete.',
        action: "Try again, or simplify your template if it's very complex.",
      },
    ],
  },
]

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message
  }
  return String(error)
}

export function enhanceErrorMessage(error: unknown): EnhancedError {
  const message = messageOf(error)
  const text = message.toLowerCase()
  for (const group of GROUPS) {
    if (!group.when(text)) continue
    const rule = group.rules.find((r) => r.when(text))
    if (!rule) continue
    const enhanced: EnhancedError = { message, suggestion: rule.suggestion }
    if (rule.action !== undefined) enhanced.action = rule.action
    return enhanced
  }
  return { message }
}

export function formatErrorMessage(enhanced: EnhancedError): string {
  if (!enhanced.suggestion) return enhanced.message
  const parts = [enhanced.message, enhanced.suggestion]
  if (enhanced.action) parts.push(enhanced.action)
  return parts.join('\n\n')
}
