import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { UITemplatePayload } from '../model/types'
import { CancellationError, handleAsyncError, isFormattedAsyncError } from './errors'
import { resetLoaderCachesForTesting } from './loaders'
import { cancelPDFGeneration, exportPDF, generatePDF } from './pdf'
import { generateQRCode, vectorizeLogo } from './qr'
import { getInvoke } from './loaders'
import { PDFGenerationSemaphore, pdfGenerationSemaphore } from './semaphore'
import { loadTemplate, saveTemplate } from './templates'
import { setCanvasScale } from '../presets/previews'
import { initialQROptions } from '../model/constants'
import { joinPresetFileText } from '../presets/preset'
import type { TextWithPictures } from '../shell/fs'

const UNAVAILABLE = 'Deskhost API is not available. This feature requires running the application in a Deskhost environment.'

// A scripted shell: readiness answers and the script-interface modules.
const shell = vi.hoisted(() => ({
  inside: true,
  invoke: vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>(),
  save: vi.fn<(options: unknown) => Promise<string | null>>(),
  open: vi.fn<(options: unknown) => Promise<unknown>>(),
  writeFile: vi.fn<(path: string, bytes: unknown) => Promise<void>>(),
  writeTextFile: vi.fn<(path: string, text: string | TextWithPictures) => Promise<void>>(),
  readTextFile: vi.fn<(path: string) => Promise<string>>(),
  fsModule: undefined as undefined | (() => Promise<Record<string, unknown>>),
  coreModule: undefined as undefined | (() => Promise<Record<string, unknown>>),
}))

vi.mock('../readiness', () => ({
  isDeskhostContext: () => shell.inside,
  isIPCConfirmed: () => shell.inside,
  verifyIPCCallable: () => shell.inside,
  verifyIPCReady: () => shell.inside,
  waitForDeskhostIPCCallable: async () => {
    if (!shell.inside) throw new Error('Not in Deskhost environment')
  },
  getDeskhostUnavailableError: () =>
    'Deskhost API is not available. This feature requires running the application in a Deskhost environment.',
  shellModuleLoaders: {
    core: async () => (shell.coreModule ? shell.coreModule() : { invoke: shell.invoke }),
    dialog: async () => ({ save: shell.save, open: shell.open }),
    fs: async () =>
      shell.fsModule
        ? shell.fsModule()
        : { writeFile: shell.writeFile, writeTextFile: shell.writeTextFile, readTextFile: shell.readTextFile },
  },
}))

const design: UITemplatePayload = {
  lineSpacing: 10,
  margins: { top: 20, bottom: 20, left: 20, right: 20 },
  imageElements: [{ type: 'image', id: 'i', image_data: [255, 216, 255], width: 30, height: null, position: { x: 1, y: 1 } }],
}

interface Deferred<T> {
  promise: Promise<T>
  resolve: (value: T) => void
  reject: (reason: unknown) => void
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void
  let reject!: (reason: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/** generate_pdf calls stay open until the test settles them; other commands answer null. */
function scriptNative(): { pending: Array<{ args: Record<string, unknown>; answer: Deferred<unknown> }>; calls: (cmd: string) => unknown[] } {
  const pending: Array<{ args: Record<string, unknown>; answer: Deferred<unknown> }> = []
  shell.invoke.mockImplementation(async (cmd, args = {}) => {
    if (cmd !== 'generate_pdf') return null
    const answer = deferred<unknown>()
    pending.push({ args, answer })
    return answer.promise
  })
  return { pending, calls: (cmd) => shell.invoke.mock.calls.filter(([c]) => c === cmd).map(([, a]) => a) }
}

beforeEach(() => {
  shell.inside = true
  shell.fsModule = undefined
  shell.coreModule = undefined
  for (const fn of [shell.invoke, shell.save, shell.open, shell.writeFile, shell.writeTextFile, shell.readTextFile]) fn.mockReset()
  resetLoaderCachesForTesting()
})

afterEach(() => {
  vi.useRealTimers()
})

describe('PDFGenerationSemaphore', () => {
  it.each`
    value        | error
    ${'3'}       | ${new TypeError('maxConcurrent must be a number, got string')}
    ${Infinity}  | ${new RangeError('maxConcurrent must be a finite number, got Infinity')}
    ${NaN}       | ${new RangeError('maxConcurrent must be a finite number, got NaN')}
    ${1.5}       | ${new RangeError('maxConcurrent must be a positive integer (> 0), got 1.5')}
    ${0}         | ${new RangeError('maxConcurrent must be a positive integer (> 0), got 0')}
  `('refuses $value', ({ value, error }) => {
    expect(() => new PDFGenerationSemaphore(value)).toThrow(error)
  })

  it('hands permits over in order of arrival', async () => {
    const semaphore = new PDFGenerationSemaphore(1)
    const order: string[] = []
    await semaphore.acquire()
    const waiters = ['a', 'b'].map((name) => semaphore.acquire().then(() => order.push(name)))
    semaphore.release()
    await waiters[0]
    expect(order).toEqual(['a'])
    semaphore.release()
    await waiters[1]
    expect(order).toEqual(['a', 'b'])
    expect([semaphore.getActiveCount(), semaphore.getQueueLength()]).toEqual([1, 0])
  })

  it('makes no permit of a release at zero', async () => {
    const semaphore = new PDFGenerationSemaphore(1)
    semaphore.release()
    expect(semaphore.getActiveCount()).toBe(0)
    await semaphore.acquire()
    let started = false
    void semaphore.acquire().then(() => (started = true))
    await Promise.resolve()
    expect([started, semaphore.getActiveCount(), semaphore.getQueueLength()]).toEqual([false, 1, 1])
  })

  it('never starts a waiter that gave up', async () => {
    const semaphore = new PDFGenerationSemaphore(1)
    await semaphore.acquire()
    const giveUp = new AbortController()
    const reason = new Error('gave up')
    const abandoned = semaphore.acquire(giveUp.signal)
    const next = semaphore.acquire()
    giveUp.abort(reason)
    await expect(abandoned).rejects.toBe(reason)
    expect(semaphore.getQueueLength()).toBe(1)
    semaphore.release()
    await next
    expect([semaphore.getActiveCount(), semaphore.getQueueLength()]).toEqual([1, 0])
  })
})

describe('generatePDF', () => {
  it('runs three generations at once; the fourth starts on the first release', async () => {
    const native = scriptNative()
    const runs = [0, 1, 2, 3].map(() => generatePDF(design))
    await vi.waitFor(() => expect(native.pending).toHaveLength(3))
    expect(pdfGenerationSemaphore.getQueueLength()).toBe(1)
    native.pending[0]?.answer.resolve([37, 80, 68, 70])
    await expect(runs[0]).resolves.toEqual(new Uint8Array([37, 80, 68, 70]))
    await vi.waitFor(() => expect(native.pending).toHaveLength(4))
    for (const call of native.pending.slice(1)) call.answer.resolve([1])
    await Promise.all(runs)
    expect(pdfGenerationSemaphore.getActiveCount()).toBe(0)
    expect(native.pending[0]?.args).toEqual({
      template: {
        line_spacing: 10,
        margins: design.margins,
        line_start_offset: 0,
        line_end_offset: 0,
        qr_codes: [],
        text_elements: [],
        image_elements: [{ image_data: [255, 216, 255], width: 30, height: null, position: { x: 1, y: 1 } }],
        watermark: null,
      },
      cancellationTokenId: null,
    })
  })

  it.each`
    rejection                                     | message
    ${new TypeError('invoke is not a function')}  | ${'Deskhost IPC error during PDF generation: invoke is not a function. Please ensure Deskhost is fully initialized.'}
    ${'__DESKHOST_IPC__ gone'}                    | ${'Deskhost IPC error during PDF generation: __DESKHOST_IPC__ gone. Please ensure Deskhost is fully initialized.'}
  `('turns the rejection $rejection into "$message" and frees its permit', async ({ rejection, message }) => {
    shell.invoke.mockRejectedValue(rejection)
    await expect(generatePDF(design, 'pdf-1')).rejects.toThrow(new Error(message))
    expect(pdfGenerationSemaphore.getActiveCount()).toBe(0)
  })

  it('passes a native refusal on as the plain text it is, and frees its permit', async () => {
    const refusal = 'invalid args `template` for command `generate_pdf`: invalid value: integer `999`, expected u8'
    shell.invoke.mockRejectedValue(refusal)
    await expect(generatePDF(design, 'pdf-1')).rejects.toBe(refusal)
    expect(pdfGenerationSemaphore.getActiveCount()).toBe(0)
  })

  it('warns about scripts the standard fonts lack and generates all the same', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    shell.invoke.mockResolvedValue([37])
    const cyrillic = {
      ...design,
      textElements: [{ type: 'text' as const, id: 't', text: 'Жук', font: 'Helvetica', font_size: 12, color: [0, 0, 0] as [number, number, number], position: { x: 0, y: 0 } }],
    }
    await expect(generatePDF(cyrillic)).resolves.toEqual(new Uint8Array([37]))
    expect(warn.mock.calls).toEqual([
      [
        '[PDF Generation] Cyrillic characters detected. Built-in PDF fonts may not render these correctly. Consider implementing custom font embedding for proper Cyrillic support.',
      ],
    ])
    warn.mockRestore()
  })

  it('fails outside the shell without sending anything', async () => {
    shell.inside = false
    await expect(generatePDF(design)).rejects.toThrow(new Error(UNAVAILABLE))
    await expect(cancelPDFGeneration('pdf-1')).rejects.toThrow(new Error(UNAVAILABLE))
    expect(shell.invoke).not.toHaveBeenCalled()
  })
})

describe('exportPDF', () => {
  const TOKEN = /^pdf-\d{13}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/

  it('writes the generated bytes to the chosen path under a fresh token', async () => {
    shell.save.mockResolvedValue('/home/user/Documents/letter.pdf')
    shell.invoke.mockImplementation(async (cmd) => (cmd === 'generate_pdf' ? [37, 80, 68, 70] : null))
    await exportPDF(design)
    expect(shell.save).toHaveBeenCalledWith({ filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath: 'template.pdf' })
    const [, args] = shell.invoke.mock.calls[0] ?? []
    expect(args?.cancellationTokenId).toMatch(TOKEN)
    expect(shell.writeFile).toHaveBeenCalledWith('/home/user/Documents/letter.pdf', [37, 80, 68, 70])
    expect(shell.invoke.mock.calls.map(([cmd]) => cmd)).toEqual(['generate_pdf'])
  })

  it('ends with the cancellation, unwrapped, when the dialog is closed', async () => {
    shell.save.mockResolvedValue(null)
    const failure = await exportPDF(design).catch((e: unknown) => e)
    expect(failure).toBeInstanceOf(CancellationError)
    expect(failure).toMatchObject({ name: 'CancellationError', message: 'PDF export was cancelled by user' })
    expect(shell.invoke).not.toHaveBeenCalled()
  })

  it('wraps a native refusal and cancels its token', async () => {
    shell.save.mockResolvedValue('/tmp/out.pdf')
    shell.invoke.mockImplementation(async (cmd) => {
      if (cmd === 'generate_pdf') throw 'PDF generation was cancelled'
      throw "Cancellation token 'x' not found."
    })
    await expect(exportPDF(design)).rejects.toThrow(new Error('Failed to export PDF: PDF generation was cancelled'))
    const calls = shell.invoke.mock.calls
    expect(calls.map(([cmd]) => cmd)).toEqual(['generate_pdf', 'cancel_pdf_generation'])
    expect(calls[1]?.[1]).toEqual({ cancellationTokenId: calls[0]?.[1]?.cancellationTokenId })
  })

  it('times out while queued, cancels the token and withdraws the request so it never runs', async () => {
    const native = scriptNative()
    shell.save.mockResolvedValue('/tmp/out.pdf')
    const busy = [0, 1, 2].map(() => generatePDF(design))
    await vi.waitFor(() => expect(native.pending).toHaveLength(3))

    await expect(exportPDF(design, { timeout: 40 })).rejects.toThrow(
      new Error('Failed to export PDF: PDF generation timed out after 40ms. The operation has been cancelled.'),
    )
    expect(pdfGenerationSemaphore.getQueueLength()).toBe(0)
    const cancels = native.calls('cancel_pdf_generation') as Array<{ cancellationTokenId: string }>
    expect(cancels).toHaveLength(2)
    expect(cancels[0]?.cancellationTokenId).toMatch(TOKEN)
    expect(cancels[1]).toEqual(cancels[0])

    for (const call of native.pending) call.answer.resolve([1])
    await Promise.all(busy)
    await new Promise((resolve) => setTimeout(resolve, 10))
    expect(native.pending).toHaveLength(3)
    expect(pdfGenerationSemaphore.getActiveCount()).toBe(0)
    expect(shell.writeFile).not.toHaveBeenCalled()
  })

  it('takes the caller time-out controller and disposes it after success', async () => {
    shell.save.mockResolvedValue('/tmp/out.pdf')
    shell.invoke.mockResolvedValue([1, 2])
    const dispose = vi.fn()
    const factory = vi.fn(() => ({ promise: new Promise<never>(() => undefined), dispose }))
    await exportPDF(design, { timeout: 1234, timeoutControllerFactory: factory })
    expect(factory).toHaveBeenCalledWith(1234, expect.stringMatching(TOKEN))
    expect(dispose).toHaveBeenCalled()
  })

  const SCOPE =
    "Failed to export PDF: Failed to save PDF to the selected location. This is usually caused by the app's file-system scope restrictions. Try saving to Documents, Desktop, or Downloads, then retry."
  it.each`
    rejection                                      | message
    ${'Permission DENIED'}                         | ${`${SCOPE} (Permission DENIED)`}
    ${new Error('forbidden path: /etc/out.pdf')}   | ${`${SCOPE} (forbidden path: /etc/out.pdf)`}
    ${'disk full'}                                 | ${'Failed to export PDF: Failed to save PDF: disk full'}
  `('words a refused write "$rejection"', async ({ rejection, message }) => {
    shell.save.mockResolvedValue('/tmp/out.pdf')
    shell.invoke.mockResolvedValue([1])
    shell.writeFile.mockRejectedValue(rejection)
    const failure = (await exportPDF(design).catch((e: unknown) => e)) as Error
    expect(failure.message).toBe(message)
    expect((failure.cause as Error).cause).toBeInstanceOf(Error)
  })

  it('refuses a path before anything is generated', async () => {
    shell.save.mockResolvedValue('/home/user/../../etc/passwd.pdf')
    await expect(exportPDF(design)).rejects.toThrow(
      new Error('Failed to export PDF: Directory traversal detected. Path contains invalid characters.'),
    )
    expect(shell.invoke).not.toHaveBeenCalled()
  })

  it('fails outside the shell inside the prefix', async () => {
    shell.inside = false
    await expect(exportPDF(design)).rejects.toThrow(new Error(`Failed to export PDF: ${UNAVAILABLE}`))
  })
})

describe('handleAsyncError', () => {
  it('wraps once, keeps the cause and lets cancellations through', async () => {
    const inner = await handleAsyncError('export PDF', async () => {
      throw 'boom'
    }).catch((e: unknown) => e as Error)
    expect(inner.message).toBe('Failed to export PDF: boom')
    expect(inner.cause).toEqual(new Error('boom'))
    expect(isFormattedAsyncError(inner)).toBe(true)
    const outer = await handleAsyncError('save template', () => Promise.reject(inner)).catch((e: unknown) => e)
    expect(outer).toBe(inner)
    const cancel = new CancellationError()
    await expect(handleAsyncError('load template', () => Promise.reject(cancel))).rejects.toBe(cancel)
    expect(cancel.message).toBe('Operation was cancelled by user')
  })

  it.each`
    thrown       | message
    ${'   '}     | ${'Failed to x: Unknown error'}
    ${42}        | ${'Failed to x: 42'}
    ${{ a: 1 }}  | ${'Failed to x: {"a":1}'}
  `('wraps $thrown', async ({ thrown, message }) => {
    await expect(handleAsyncError('x', () => Promise.reject(thrown))).rejects.toThrow(new Error(message))
  })
})

describe('generateQRCode', () => {
  const options = { ...initialQROptions, data: 'hello', logoData: [1, 2] }
  it.each`
    case                   | input                                                                                                      | sent
    ${'solid at H'}        | ${{ ...options, errorCorrection: 'H', logoSizeRatio: 0.5 }}                                               | ${{ error_correction: 'H', logo_size_ratio: 0.4 }}
    ${'solid at M'}        | ${{ ...options, logoSizeRatio: 0.5 }}                                                                      | ${{ error_correction: 'M', logo_size_ratio: 0.3 }}
    ${'gradient'}          | ${{ ...options, colorMode: 'gradient', gradient: { startColor: [1, 2, 3], endColor: [4, 5, 6], direction: 'vertical' } }} | ${{ error_correction: 'M', foreground_gradient: { start_color: [1, 2, 3], end_color: [4, 5, 6], direction: 'vertical' } }}
    ${'solid with a gradient kept'} | ${{ ...options, gradient: { startColor: [1, 2, 3], endColor: [4, 5, 6], direction: 'vertical' } }} | ${{ error_correction: 'M' }}
  `('sends $case', async ({ input, sent }) => {
    shell.invoke.mockResolvedValue([137, 80])
    await expect(generateQRCode(input)).resolves.toEqual([137, 80])
    expect(shell.invoke).toHaveBeenCalledWith('generate_qr_code', {
      options: {
        data: 'hello',
        size: 200,
        foreground_color: [0, 0, 0],
        background_color: [255, 255, 255],
        shape: 'square',
        logo_data: [1, 2],
        transparency: 100,
        corner_style: 'square',
        ...sent,
      },
    })
  })

  it.each`
    case            | input                                                    | message
    ${'blank data'} | ${{ ...options, data: '   ' }}                           | ${'QR code data cannot be empty'}
    ${'too long'}   | ${{ ...options, data: 'x'.repeat(1274), errorCorrection: 'H' }} | ${'QR code data length (1274) exceeds maximum allowed length (1273 characters) for error correction level H'}
  `('refuses $case without sending', async ({ input, message }) => {
    await expect(generateQRCode(input)).rejects.toThrow(new Error(message))
    expect(shell.invoke).not.toHaveBeenCalled()
  })
})

describe('presets through the dialogs', () => {
  const files = new Map<string, string>()
  beforeEach(() => {
    files.clear()
    // The shell writes a text given in parts with its pictures' Base64 between them.
    shell.writeTextFile.mockImplementation(async (path, text) =>
      void files.set(path, typeof text === 'string' ? text : joinPresetFileText(text)),
    )
    // The shell answers with the file split; a file it leaves whole comes after an empty table.
    shell.invoke.mockImplementation(async (cmd, args) => {
      if (cmd !== 'plugin:fs|read_file') throw new Error(`Unexpected command ${cmd}`)
      const path = (args as { path: string }).path
      const text = files.get(path)
      if (text === undefined) throw new Error(`No such file: ${path}`)
      const json = new TextEncoder().encode(text)
      const body = new Uint8Array(8 + json.length)
      new DataView(body.buffer).setUint32(0, json.length, true)
      body.set(json, 8)
      return body
    })
  })

  it('saves a design as indented JSON and loads the same design back', async () => {
    shell.save.mockResolvedValue('/home/user/letter.json')
    shell.open.mockResolvedValue('/home/user/letter.json')
    const template = { lineSpacing: 9, margins: { top: 1, bottom: 2, left: 3, right: 4 }, watermark: null }
    await saveTemplate(template, [], [], [])
    expect(shell.save).toHaveBeenCalledWith({
      filters: [{ name: 'Template Preset', extensions: ['json'] }],
      defaultPath: 'template-preset.json',
    })
    expect(files.get('/home/user/letter.json')).toMatch(/^\{\n {2}"version": "1.0",\n {2}"template": \{\n {4}"lineSpacing": 9,/)
    await expect(loadTemplate()).resolves.toEqual({
      template: { lineSpacing: 9, margins: { top: 1, bottom: 2, left: 3, right: 4 } },
      qrCodeElements: [],
      textElements: [],
      imageElements: [],
    })
    expect(shell.open).toHaveBeenCalledWith({ filters: [{ name: 'Template Preset', extensions: ['json'] }], multiple: false })
    expect(shell.invoke).toHaveBeenCalledWith('plugin:fs|read_file', { path: '/home/user/letter.json', options: { preset: true, hold: true } }, { rawBytes: true })
  })

  it('asks for previews made for the canvas as it is drawn, when one is', async () => {
    shell.save.mockResolvedValue('/p.json')
    shell.open.mockResolvedValue('/p.json')
    await saveTemplate({ lineSpacing: 7, margins: { top: 1, bottom: 2, left: 3, right: 4 } }, [], [], [])
    setCanvasScale(4.5)
    try {
      await loadTemplate()
    } finally {
      setCanvasScale(undefined)
    }
    expect(shell.invoke).toHaveBeenLastCalledWith('plugin:fs|read_file', { path: '/p.json', options: { preset: true, hold: true, pxPerMm: 4.5 } }, { rawBytes: true })
  })

  it('reads a file that starts with a byte order mark', async () => {
    shell.save.mockResolvedValue('/p.json')
    shell.open.mockResolvedValue('/p.json')
    await saveTemplate({ lineSpacing: 7, margins: { top: 1, bottom: 2, left: 3, right: 4 } }, [], [], [])
    files.set('/p.json', '\uFEFF' + files.get('/p.json'))
    await expect(loadTemplate()).resolves.toMatchObject({ template: { lineSpacing: 7 } })
  })

  it.each`
    case                  | opened                  | content                               | message
    ${'dialog closed'}    | ${null}                 | ${undefined}                          | ${'Template load was cancelled by user'}
    ${'several files'}    | ${['/a.json', '/b.json']} | ${undefined}                        | ${'Template load was cancelled by user'}
    ${'missing file'}     | ${'/gone.json'}         | ${undefined}                          | ${'Failed to load template: Failed to read template file: No such file: /gone.json'}
    ${'broken JSON'}      | ${'/p.json'}            | ${'{"version": '}                     | ${expect.stringMatching(/^Failed to load template: Invalid JSON in template file: .+/)}
    ${'not a preset'}     | ${'/p.json'}            | ${'{"version": "1.0"}'}               | ${'Failed to load template: Invalid template preset file format'}
    ${'newer version'}    | ${'/p.json'}            | ${'{"version": "2.0", "template": {"lineSpacing": 5, "margins": {"top": 0, "bottom": 0, "left": 0, "right": 0}}}'} | ${'Failed to load template: Unsupported preset version: 2.0. Expected: 1.0'}
    ${'path refused'}     | ${'C:\\dir\\a?.json'}   | ${undefined}                          | ${'Failed to load template: File path contains illegal characters. Windows does not allow some characters in file paths. The following characters are not allowed: < > : " | ? *'}
  `('load: $case', async ({ opened, content, message }) => {
    shell.open.mockResolvedValue(opened)
    if (content !== undefined) files.set(opened, content)
    const failure = (await loadTemplate().catch((e: unknown) => e)) as Error
    expect(failure.message).toEqual(message)
  })

  it('keeps the save cancellation unwrapped', async () => {
    shell.save.mockResolvedValue(null)
    const failure = await saveTemplate({ lineSpacing: 9, margins: { top: 1, bottom: 2, left: 3, right: 4 } }, [], [], []).catch(
      (e: unknown) => e,
    )
    expect(failure).toEqual(new CancellationError('Template save was cancelled by user'))
    expect(shell.writeTextFile).not.toHaveBeenCalled()
  })
})

describe('service loaders', () => {
  it('empties the slot after a failed load so that the next call tries again', async () => {
    shell.save.mockResolvedValue('/tmp/p.json')
    shell.fsModule = async () => {
      throw new Error('module failed to load')
    }
    await expect(saveTemplate({ lineSpacing: 9, margins: { top: 1, bottom: 2, left: 3, right: 4 } }, [], [], [])).rejects.toThrow(
      new Error('Failed to save template: Failed to load Deskhost FS API: module failed to load'),
    )
    shell.fsModule = async () => ({ readTextFile: shell.readTextFile })
    await expect(saveTemplate({ lineSpacing: 9, margins: { top: 1, bottom: 2, left: 3, right: 4 } }, [], [], [])).rejects.toThrow(
      new Error('Failed to save template: Failed to load Deskhost FS API: Deskhost writeTextFile function is not available'),
    )
    shell.fsModule = undefined
    await saveTemplate({ lineSpacing: 9, margins: { top: 1, bottom: 2, left: 3, right: 4 } }, [], [], [])
    expect(shell.writeTextFile).toHaveBeenCalledTimes(1)
  })
})

describe('getInvoke', () => {
  it('gives up at once on a core module without invoke', async () => {
    shell.coreModule = async () => ({})
    await expect(getInvoke()).rejects.toThrow(
      new Error('Failed to load Deskhost API after 1 attempts: Deskhost invoke function is not available or not callable'),
    )
  })

  it('retries a missing entry point after a pause and caches what it found', async () => {
    vi.useFakeTimers()
    let loads = 0
    shell.coreModule = async () => {
      loads++
      if (loads === 1) throw new TypeError('__DESKHOST_IPC__ is not a function')
      return { invoke: shell.invoke }
    }
    const loading = getInvoke()
    await vi.advanceTimersByTimeAsync(499)
    expect(loads).toBe(1)
    await vi.advanceTimersByTimeAsync(301 + 300)
    await expect(loading).resolves.toBe(shell.invoke)
    await expect(getInvoke()).resolves.toBe(shell.invoke)
    expect(loads).toBe(2)
  })
})

describe('vectorizeLogo', () => {
  it('sends typed bytes as a plain list and answers the SVG text', async () => {
    shell.invoke.mockResolvedValue('<svg/>')
    await expect(vectorizeLogo(new Uint8Array([137, 80, 78, 71]))).resolves.toBe('<svg/>')
    expect(shell.invoke).toHaveBeenCalledWith('vectorize_logo', { logoData: [137, 80, 78, 71] })
  })
})
