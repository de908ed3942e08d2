import { afterEach, describe, expect, it, vi } from 'vitest'
import { createErrorWithStack, logError, logWarning, redactString, redactValue } from './logger'

afterEach(() => vi.restoreAllMocks())

describe('redactString', () => {
  it.each`
    name                                | input                                                                  | expected
    ${'email keeps the other words'}    | ${'Could not reach jane.doe@example.com today'}                         | ${'Could not reach [REDACTED] today'}
    ${'email and IPv4 both whole'}      | ${'user bob@mail.example.org from 192.168.10.254 failed'}               | ${'user [REDACTED] from [REDACTED] failed'}
    ${'token joins the phone inside'}   | ${'token=abcdefghijklmnopqrst0123456789 sent'}                          | ${'[REDACTED] sent'}
    ${'token of letters and digits'}    | ${'auth failed: token=A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5 end'}              | ${'auth failed: [REDACTED] end'}
    ${'token value with a prose word'}  | ${'token=the-quick-brown-fox-jumps-over'}                               | ${'token=the-quick-brown-fox-jumps-over'}
    ${'clock time with seconds'}        | ${'at 12:30:45 it stopped'}                                             | ${'at [REDACTED] it stopped'}
    ${'version number stays'}           | ${'version 1.2.3 loaded'}                                               | ${'version 1.2.3 loaded'}
    ${'public test card stays'}         | ${'card 4111 1111 1111 1111 declined'}                                  | ${'card 4111 1111 1111 1111 declined'}
    ${'Luhn-valid card replaced'}       | ${'card 4539 1488 0343 6467 declined'}                                  | ${'card [REDACTED] declined'}
    ${'UUID replaced'}                  | ${'request 3f2b8c1e-9d4a-4f6b-8e2a-1c5d7e9f0a1b timed out'}             | ${'request [REDACTED] timed out'}
    ${'plain text untouched'}           | ${'Failed to export PDF: disk full'}                                    | ${'Failed to export PDF: disk full'}
  `('$name', ({ input, expected }) => {
    expect(redactString(input)).toBe(expected)
  })
})

describe('redactValue', () => {
  it('blanks sensitive field names whole and keeps the rest', () => {
    const context = {
      source: 'exportPDF',
      function: 'generate',
      cancellationTokenId: 'pdf-1',
      opacity: 0.4,
      nested: { userName: 'x', note: 'mail me at a@b.co' },
      list: ['ok', 'ring 555-123-4567'],
    }
    expect(redactValue(context)).toEqual({
      source: 'exportPDF',
      function: 'generate',
      cancellationTokenId: '[REDACTED]',
      opacity: '[REDACTED]',
      nested: { userName: '[REDACTED]', note: 'mail me at [REDACTED]' },
      list: ['ok', 'ring [REDACTED]'],
    })
  })

  it('shows a shared sub-object once and "[Circular]" after', () => {
    const shared = { kind: 'qr' }
    const looped: Record<string, unknown> = { name: 'loop' }
    looped.self = looped
    expect(redactValue({ first: shared, second: shared, looped })).toEqual({
      first: { kind: 'qr' },
      second: '[Circular]',
      looped: { name: 'loop', self: '[Circular]' },
    })
  })
})

describe('records', () => {
  it('logError writes the record after its label, redacted, in field order', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {})
    const error = new TypeError('bad value from 10.0.0.1')
    error.stack = undefined
    logError({ message: 'Export failed for a@b.co', error, context: { email: 'x' }, stack: '\n  at App' })
    expect(spy).toHaveBeenCalledTimes(1)
    const [label, record] = spy.mock.calls[0]!
    expect(label).toBe('[Error Logger]')
    expect(Object.keys(record)).toEqual([
      'message', 'timestamp', 'environment', 'context', 'errorName', 'errorMessage', 'errorStack', 'stack',
    ])
    expect(record).toMatchObject({
      message: 'Export failed for [REDACTED]',
      environment: 'production',
      context: { email: '[REDACTED]' },
      errorName: 'TypeError',
      errorMessage: 'bad value from [REDACTED]',
      errorStack: '',
      stack: '\n  at App',
    })
    expect(new Date(record.timestamp).toISOString()).toBe(record.timestamp)
  })

  it('logError leaves out what the caller did not pass', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {})
    logError({ message: 'plain', stack: '' })
    expect(Object.keys(spy.mock.calls[0]![1])).toEqual(['message', 'timestamp', 'environment'])
  })

  it('logWarning writes to the warning stream', () => {
    const spy = vi.spyOn(console, 'warn').mockImplementation(() => {})
    logWarning('slow undo', { sessionId: 'abc', steps: 3 })
    const [label, record] = spy.mock.calls[0]!
    expect(label).toBe('[Warning Logger]')
    expect(record).toMatchObject({ message: 'slow undo', context: { sessionId: '[REDACTED]', steps: 3 } })
  })

  it('createErrorWithStack starts the stack at the caller', () => {
    const error = createErrorWithStack('boom')
    expect(error.message).toBe('boom')
    expect(error.stack).not.toContain('createErrorWithStack')
  })
})
