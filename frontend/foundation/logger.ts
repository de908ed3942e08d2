// Console logger for failures and warnings. Every text of a record is redacted and every
// context field whose name suggests personal data or a credential is blanked whole; the
// console is the only sink.

export const REDACTED = '[REDACTED]'
export const CIRCULAR = '[Circular]'

export const SENSITIVE_FIELD_NAMES: readonly string[] = [
  'password', 'passwd', 'pwd', 'secret', 'token', 'apiKey', 'api_key', 'apikey', 'authToken',
  'auth_token', 'accessToken', 'access_token', 'refreshToken', 'refresh_token', 'bearer', 'jwt',
  'session', 'sessionId', 'session_id', 'cookie', 'authorization', 'creditCard', 'credit_card',
  'cardNumber', 'card_number', 'cvv', 'cvc', 'ssn', 'socialSecurity', 'social_security', 'email',
  'phone', 'phoneNumber', 'phone_number', 'address', 'street', 'city', 'zip', 'postalCode',
  'postal_code', 'firstName', 'first_name', 'lastName', 'last_name', 'fullName', 'full_name',
  'userId', 'user_id', 'username', 'userName',
]

const SENSITIVE_LOWER = SENSITIVE_FIELD_NAMES.map((name) => name.toLowerCase())

const TEST_CARD_NUMBERS = new Set(['4111111111111111', '4242424242424242', '5555555555554444'])

function passesLuhn(digits: string): boolean {
  let sum = 0
  let double = false
  for (let i = digits.length - 1; i >= 0; i--) {
    let d = digits.charCodeAt(i) - 48
    if (double) {
      d *= 2
      if (d > 9) d -= 9
    }
    sum += d
    double = !double
  }
  return sum % 10 === 0
}

function isCardNumber(match: string): boolean {
  const digits = match.replace(/\D/g, '')
  if (digits.length < 13 || digits.length > 19) return false
  if (TEST_CARD_NUMBERS.has(digits)) return false
  return passesLuhn(digits)
}

const PROSE_WORDS = new Set(['the', 'and', 'or', 'is', 'was', 'are', 'were'])

function tokenValue(match: string): string {
  const sep = match.search(/[=:]/)
  let value = match.slice(sep + 1).replace(/^\s+/, '')
  if (value.startsWith('"') || value.startsWith("'")) value = value.slice(1)
  const close = value.search(/["']/)
  return close === -1 ? value : value.slice(0, close)
}

function isToken(match: string): boolean {
  const value = tokenValue(match)
  if (value.length < 24 || /\s/.test(value)) return false
  if (value.split(/[-./]/).some((word) => PROSE_WORDS.has(word.toLowerCase()))) return false
  const alnum = value.replace(/[^A-Za-z0-9]/g, '').length
  return alnum / value.length >= 0.7
}

interface Pattern {
  name: string
  regex: RegExp
  accept?: (match: string) => boolean
}

const TOKEN_KEYWORDS =
  'api[_-]?key|token|secret|password|auth[_-]?token|bearer|jwt|access[_-]?token|refresh[_-]?token'

const PATTERNS: readonly Pattern[] = [
  { name: 'email', regex: /\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Z|a-z]{2,}\b/g },
  { name: 'phone', regex: /(\+?\d{1,3}[-.\s]?)?\(?\d{3}\)?[-.\s]?\d{3}[-.\s]?\d{4}\b/g },
  { name: 'ssn', regex: /\b\d{3}-?\d{2}-?\d{4}\b/g },
  { name: 'creditCard', regex: /\b(?:\d{4}[-\s]?){3}\d{4}\b/g, accept: isCardNumber },
  {
    name: 'token',
    regex: new RegExp(`\\b(?:${TOKEN_KEYWORDS})[=:]\\s*["']?[A-Za-z0-9_\\-./]{24,}["']?`, 'gi'),
    accept: isToken,
  },
  { name: 'uuid', regex: /\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b/gi },
  {
    name: 'ipAddress',
    regex:
      /\b(?:(?:\d{1,3}\.){3}\d{1,3}|(?:[0-9a-fA-F]{0,4}:){2,7}[0-9a-fA-F]{0,4}|::[0-9a-fA-F]{0,4}(?::[0-9a-fA-F]{0,4}){0,6}|[0-9a-fA-F]{0,4}::(?::[0-9a-fA-F]{0,4}){0,5}|[0-9a-fA-F]{0,4}(?::[0-9a-fA-F]{0,4}){0,5}::)\b/g,
  },
]

/** Replaces every sensitive stretch of `text` with one "[REDACTED]"; overlapping matches join. */
export function redactString(text: string): string {
  if (typeof text !== 'string' || text.length === 0) return text
  const stretches: Array<[number, number]> = []
  for (const pattern of PATTERNS) {
    for (const match of text.matchAll(pattern.regex)) {
      if (match[0].length === 0) continue
      if (pattern.accept && !pattern.accept(match[0])) continue
      stretches.push([match.index, match.index + match[0].length])
    }
  }
  if (stretches.length === 0) return text
  stretches.sort((a, b) => a[0] - b[0] || a[1] - b[1])
  const merged: Array<[number, number]> = []
  for (const [start, end] of stretches) {
    const last = merged[merged.length - 1]
    if (last && start < last[1]) last[1] = Math.max(last[1], end)
    else merged.push([start, end])
  }
  let out = text
  for (let i = merged.length - 1; i >= 0; i--) {
    const [start, end] = merged[i]!
    out = out.slice(0, start) + REDACTED + out.slice(end)
  }
  return out
}

function isSensitiveField(name: string): boolean {
  const lower = name.toLowerCase()
  return SENSITIVE_LOWER.some((sensitive) => lower.includes(sensitive))
}

function redactDeep(value: unknown, seen: WeakSet<object>): unknown {
  if (value === null || value === undefined) return value
  if (typeof value === 'string') return redactString(value)
  if (typeof value !== 'object') return value
  if (seen.has(value)) return CIRCULAR
  seen.add(value)
  if (Array.isArray(value)) return value.map((item) => redactDeep(item, seen))
  const out: Record<string, unknown> = {}
  for (const key of Object.keys(value)) {
    out[key] = isSensitiveField(key) ? REDACTED : redactDeep((value as Record<string, unknown>)[key], seen)
  }
  return out
}

/** A redacted deep copy; an object met twice in one call shows "[Circular]" the second time. */
export function redactValue(value: unknown): unknown {
  return redactDeep(value, new WeakSet())
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value)
}

export interface ErrorLogInput {
  message: string
  error?: Error
  context?: object
  stack?: string
}

export interface ErrorRecord {
  message: string
  timestamp: string
  environment: 'production'
  context?: unknown
  errorName?: string
  errorMessage?: string
  errorStack?: string
  stack?: string
}

export function logError({ message, error, context, stack }: ErrorLogInput): void {
  const record: ErrorRecord = {
    message: redactString(text(message)),
    timestamp: new Date().toISOString(),
    environment: 'production',
  }
  if (context !== undefined) record.context = redactValue(context)
  if (error !== undefined && error !== null) {
    record.errorName = text(error.name)
    record.errorMessage = redactString(text(error.message))
    record.errorStack = redactString(text(error.stack))
  }
  if (stack !== undefined && stack !== null && text(stack) !== '') record.stack = redactString(text(stack))
  console.error('[Error Logger]', record)
}

export interface WarningRecord {
  message: string
  timestamp: string
  environment: 'production'
  context?: unknown
}

export function logWarning(message: string, context?: object): void {
  const record: WarningRecord = {
    message: redactString(text(message)),
    timestamp: new Date().toISOString(),
    environment: 'production',
  }
  if (context !== undefined) record.context = redactValue(context)
  console.warn('[Warning Logger]', record)
}

/** An error whose stack starts at the caller. */
export function createErrorWithStack(message: string): Error {
  const error = new Error(message)
  const capture = (Error as unknown as { captureStackTrace?: (target: object, fn: Function) => void })
    .captureStackTrace
  if (typeof capture === 'function') capture(error, createErrorWithStack)
  return error
}
