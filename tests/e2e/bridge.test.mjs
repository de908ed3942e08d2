// The page's bridge against the real native commands in the real window: a full design exported
// to a PDF, a QR preview, a preset saved and loaded again, a generation cancelled by its token.
// The bridge, preset and model modules are bundled from their sources and run inside the app's
// page, so every call takes the shell's real invoke channel, its dialogs (answered through the
// automation build's seam) and its file system.

import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { appendFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { deflateSync } from 'node:zlib'
import { after, before, test } from 'node:test'

import { launch } from './driver.mjs'

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..')

// ---- fixtures made here -------------------------------------------------------------

function crc32(bytes) {
  let crc = 0xffffffff
  for (const byte of bytes) {
    let c = (crc ^ byte) & 0xff
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    crc = (crc >>> 8) ^ c
  }
  return (crc ^ 0xffffffff) >>> 0
}

/** An RGB PNG of the given size whose pixels come from `pixel(x, y)`. */
function png(width, height, pixel) {
  const stride = width * 3 + 1
  const raw = Buffer.alloc(stride * height)
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) raw.set(pixel(x, y), y * stride + 1 + x * 3)
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(4)
    head.writeUInt32BE(data.length)
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data])
    const tail = Buffer.alloc(4)
    tail.writeUInt32BE(crc32(body))
    return Buffer.concat([head, body, tail])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header[8] = 8
  header[9] = 2
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

const logoPng = [...png(60, 60, (x, y) => ((x >> 3) + (y >> 3)) % 2 ? [200, 30, 30] : [250, 250, 250])]
const photoPng = [...png(120, 80, (x, y) => [x * 2, y * 3, 128])]

const qr = (id, data, extra = {}) => ({
  type: 'qr',
  id,
  options: {
    data,
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: [255, 255, 255],
    error_correction: 'H',
    shape: 'square',
    ...extra,
  },
  position: { x: 120, y: 10 },
})
const text = (id, content, font, y) => ({
  type: 'text',
  id,
  text: content,
  font,
  font_size: 16,
  color: [20, 20, 90],
  position: { x: 5, y },
})

const design = {
  lineSpacing: 9,
  margins: { top: 20, bottom: 20, left: 18, right: 18 },
  lineStartOffset: 5,
  lineEndOffset: 3,
  qrCodeElements: [
    qr('qr-plain', 'https://example.org/letters/plain'),
    { ...qr('qr-logo', 'https://example.org/letters/logo', { logo_data: logoPng, logo_size_ratio: 0.2, corner_style: 'rounded' }), position: { x: 120, y: 80 } },
  ],
  textElements: [
    text('text-a', 'Pagemint Helvetica line', 'Helvetica', 220),
    text('text-b', 'Pagemint Lora line', 'Lora', 200),
    text('text-c', 'Pagemint Times Bold line', 'TimesBold', 180),
  ],
  imageElements: [{ type: 'image', id: 'image-a', image_data: photoPng, width: 60, height: null, position: { x: 5, y: 100 } }],
  watermark: { text: 'SPECIMEN', font_size: 60, color: [180, 180, 180], opacity: 0.3, angle: 45 },
}

// ---- the bridge in the page ------------------------------------------------------------

/** The bridge, presets, model and readiness modules as one script that puts them on the window. */
async function bridgeScript(workDir) {
  const require = createRequire(join(root, 'frontend', 'package.json'))
  const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href)
  const source = (p) => JSON.stringify(join(root, 'frontend', 'foundation', p))
  const entry = join(workDir, 'entry.ts')
  writeFileSync(
    entry,
    `import * as bridge from ${source('bridge/index.ts')}
     import * as presets from ${source('presets/index.ts')}
     import * as model from ${source('model/index.ts')}
     import * as readiness from ${source('readiness.ts')}
     ;(window as any).__BRIDGE_UNDER_TEST__ = { bridge, presets, model, readiness }
`,
  )
  const bundle = await rolldown({ input: entry, platform: 'browser', logLevel: 'silent' })
  const { output } = await bundle.generate({ format: 'iife', codeSplitting: false })
  await bundle.close()
  return output[0].code
}

let app
let work
let answers

/** Runs `body` in the page with B (the bundled modules) and the arguments; failures come back as { error }. */
async function inPage(body, args = [], timeoutMs = 60000) {
  const script = `const done = arguments[arguments.length - 1]
    const args = Array.prototype.slice.call(arguments, 0, -1)
    const B = window.__BRIDGE_UNDER_TEST__
    ;(async () => { ${body} })().then(
      (value) => done({ value: value === undefined ? null : value }),
      (e) => done({ error: e && e.message !== undefined ? e.message : String(e), name: e && e.name }),
    )`
  return app.executeAsync(script, args, timeoutMs)
}

/** The next dialogs' answers, one JSON value a line. */
function answerDialogs(...values) {
  appendFileSync(answers, values.map((v) => JSON.stringify(v) + '\n').join(''))
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'pagemint-bridge-e2e-'))
  answers = join(work, 'dialog-answers.txt')
  writeFileSync(answers, '')
  const script = await bridgeScript(work)
  app = await launch({ env: { PAGEMINT_TEST_DIALOG_ANSWERS: answers } })
  await app.execute(script)
  const confirmed = await inPage('await B.readiness.initializeIPC(); return B.readiness.isIPCConfirmed()')
  assert.deepEqual(confirmed, { value: true })
})

after(async () => {
  await app?.close()
  if (work && !process.env.KEEP_E2E) rmSync(work, { recursive: true, force: true })
})

const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] })

test('an export writes the whole design to the chosen path as a sound PDF', async () => {
  const out = join(work, 'letter.pdf')
  answerDialogs(out)
  assert.deepEqual(await inPage('await B.bridge.exportPDF(args[0])', [design], 90000), { value: null })

  const pdf = readFileSync(out)
  assert.equal(pdf.subarray(0, 5).toString('latin1'), '%PDF-')
  run('qpdf', ['--check', out])
  const words = run('pdftotext', ['-layout', out, '-']).replace(/\s+/g, ' ')
  for (const line of ['Pagemint Helvetica line', 'Pagemint Lora line', 'Pagemint Times Bold line']) {
    assert.ok(words.includes(line), `pdftotext finds "${line}" in: ${words}`)
  }
  // The rotated watermark comes out one letter a line.
  assert.ok(run('pdftotext', ['-raw', out, '-']).replace(/\s+/g, '').includes('SPECIMEN'), 'the watermark text')
  const fonts = run('pdffonts', [out])
  // The standard fonts are embedded with the faces of their metrics.
  for (const font of ['+LiberationSans ', '+LiberationSerif-Bold ', 'Lora-Regular ']) assert.ok(fonts.includes(font), `${font}in:\n${fonts}`)
  // The photo and the two QR codes are placed as images (the logo is drawn into its code).
  const images = run('pdfimages', ['-list', out]).trim().split('\n').slice(2)
  assert.ok(images.length >= 3, `three or more images in:\n${images.join('\n')}`)
})

test('a QR preview comes back as a PNG that decodes to its data', async () => {
  const data = 'https://example.org/preview?q=1'
  const answer = await inPage(
    'return Array.from(await B.bridge.generateQRCode({ ...B.model.initialQROptions, data: args[0], size: 300, errorCorrection: "Q" }))',
    [data],
  )
  assert.ok(Array.isArray(answer.value), JSON.stringify(answer).slice(0, 300))
  const file = join(work, 'preview.png')
  writeFileSync(file, Buffer.from(answer.value))
  assert.equal(readFileSync(file).subarray(1, 4).toString(), 'PNG')
  assert.equal(run('zbarimg', ['--raw', '-q', file]).trim(), data)
})

test('a preset saved and loaded again gives the same design', async () => {
  const file = join(work, 'letter-preset.json')
  answerDialogs(file, file)
  const answer = await inPage(
    `const d = args[0]
     const template = { lineSpacing: d.lineSpacing, margins: d.margins, lineStartOffset: d.lineStartOffset,
                        lineEndOffset: d.lineEndOffset, watermark: d.watermark }
     await B.bridge.saveTemplate(template, d.qrCodeElements, d.textElements, d.imageElements)
     const loaded = await B.bridge.loadTemplate()
     // The design holds its bytes typed; they come back here as lists to compare.
     return JSON.parse(JSON.stringify(loaded, (_, v) => (v instanceof Uint8Array ? Array.from(v) : v)))`,
    [design],
  )
  assert.equal(answer.error, undefined, answer.error)
  const loaded = answer.value
  const withoutIds = (list) => list.map(({ id, ...rest }) => rest)
  assert.deepEqual(loaded.template, {
    lineSpacing: design.lineSpacing,
    margins: design.margins,
    lineStartOffset: design.lineStartOffset,
    lineEndOffset: design.lineEndOffset,
    watermark: design.watermark,
  })
  assert.deepEqual(loaded.qrCodeElements, design.qrCodeElements)
  assert.deepEqual(withoutIds(loaded.textElements), withoutIds(design.textElements))
  assert.deepEqual(withoutIds(loaded.imageElements), withoutIds(design.imageElements))
  const saved = JSON.parse(readFileSync(file, 'utf8'))
  assert.equal(saved.version, '1.0')
  assert.equal(saved.template.imageElements[0].image_data_base64, Buffer.from(photoPng).toString('base64'))
})

test('a generation cancelled through its token answers the cancelled text', async () => {
  // Enough work that the cancel lands while the document is still being composed.
  const heavy = {
    ...design,
    qrCodeElements: Array.from({ length: 60 }, (_, i) => ({
      ...qr(`qr-${i}`, `https://example.org/${i}/${'x'.repeat(200)}`, { size: 500, logo_data: logoPng }),
      position: { x: (i % 6) * 25, y: Math.floor(i / 6) * 25 },
    })),
  }
  const answer = await inPage(
    `const token = 'pdf-' + Date.now() + '-' + B.bridge.randomUUID()
     let settled = false
     // The native refusal comes on as the plain text it is.
     const generation = B.bridge.generatePDF(args[0], token).then(() => 'finished', (e) => (typeof e === 'string' ? e : e.message))
       .finally(() => { settled = true })
     // The token is known to the native side only once the command has registered it.
     let cancelled = false
     while (!cancelled && !settled) {
       cancelled = await B.bridge.cancelPDFGeneration(token).then(() => true, () => false)
       if (!cancelled) await new Promise((r) => setTimeout(r, 5))
     }
     const outcome = await generation
     const again = await B.bridge.cancelPDFGeneration(token).then(() => 'found', (e) => e.message)
     return { outcome, again, token, cancelled }`,
    [heavy],
    120000,
  )
  assert.equal(answer.error, undefined, answer.error)
  assert.equal(answer.value.cancelled, true, 'the cancel reached the generation before it finished')
  assert.equal(answer.value.outcome, 'PDF generation was cancelled')
  assert.equal(
    answer.value.again,
    `Cancellation token '${answer.value.token}' not found. The operation may have already completed or the token ID is invalid.`,
  )
})
