// Front-end cost of one PDF export of a design that holds a 5 MiB image, step by step:
// conversion, JSON text, transport to the native side, answer parsing and the file write.
// The native side is stood in for by a loopback HTTP endpoint that answers a prepared PDF of
// the size such a design gives, so only the page's share is measured.
//
//   node bench/export_cost.mjs [--runs N]

import { createServer } from 'node:http'
import { mkdtemp, rm, writeFile as writeFsFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { rolldown } from 'rolldown'

const here = dirname(fileURLToPath(import.meta.url))
const runsArg = process.argv.indexOf('--runs')
const RUNS = runsArg > 0 ? Math.max(1, Number(process.argv[runsArg + 1]) || 5) : 5
const IMAGE_BYTES = 5 * 1024 * 1024
// The composer embeds the image once, recompressed; the PDF comes out about the image's size.
const PDF_BYTES = IMAGE_BYTES + 64 * 1024

function pseudoRandomBytes(n, seed) {
  const out = new Array(n)
  let x = seed >>> 0
  for (let i = 0; i < n; i++) {
    x ^= x << 13
    x ^= x >>> 17
    x ^= x << 5
    out[i] = x & 0xff
  }
  return out
}

async function loadPageModules(workDir) {
  const bundle = await rolldown({ input: join(here, 'export_entry.ts'), platform: 'node', logLevel: 'silent' })
  const { output } = await bundle.generate({ format: 'esm' })
  await bundle.close()
  // The shell's modules are loaded lazily, so the bundle comes in several chunks.
  for (const chunk of output) if (chunk.type === 'chunk') await writeFsFile(join(workDir, chunk.fileName), chunk.code)
  return import(pathToFileURL(join(workDir, output[0].fileName)).href)
}

function startNative(pdfAnswerText) {
  const server = createServer((req, res) => {
    let received = 0
    req.on('data', (chunk) => (received += chunk.length))
    req.on('end', () => {
      const cmd = decodeURIComponent(req.url.replace(/^\/invoke\//, ''))
      const body = cmd === 'generate_pdf' ? pdfAnswerText : 'null'
      res.writeHead(200, { 'Content-Type': 'application/json', 'X-Received': String(received) })
      res.end(body)
    })
  })
  // A run can take longer than the default five seconds between two requests on one socket.
  server.keepAliveTimeout = 120000
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

const now = () => performance.now()

async function main() {
  const workDir = await mkdtemp(join(tmpdir(), 'pagemint-bench-'))
  const page = await loadPageModules(workDir)
  const pdfAnswerText = JSON.stringify(pseudoRandomBytes(PDF_BYTES, 7))
  const server = await startNative(pdfAnswerText)
  const endpoint = `http://127.0.0.1:${server.address().port}/invoke/`

  // The shell's injected entry point, in the same form: a JSON POST answered in the body.
  const post = (cmd, args) =>
    fetch(endpoint + encodeURIComponent(cmd), {
      method: 'POST',
      body: JSON.stringify(args),
      headers: { 'Content-Type': 'application/json' },
    }).then((r) => r.json())
  globalThis.window = globalThis
  const outputPath = join(workDir, 'letter.pdf')
  globalThis.__DESKHOST_INTERNALS__ = {
    invoke: (cmd, args) => (cmd === 'plugin:dialog|save' ? Promise.resolve(outputPath) : post(cmd, args)),
  }
  page.setIPCConfirmed(true)

  const design = {
    lineSpacing: 10,
    margins: { top: 20, bottom: 20, left: 20, right: 20 },
    textElements: [
      { type: 'text', id: 't1', text: 'Dear customer', font: 'Lora', font_size: 14, color: [0, 0, 0], position: { x: 0, y: 200 } },
    ],
    imageElements: [
      { type: 'image', id: 'i1', image_data: pseudoRandomBytes(IMAGE_BYTES, 1), width: 80, height: null, position: { x: 10, y: 10 } },
    ],
    watermark: null,
  }

  const steps = ['conversion', 'request JSON', 'request transport', 'answer receipt', 'answer parsing', 'write: bytes to list', 'write: JSON', 'write: transport']
  const samples = Object.fromEntries(steps.map((s) => [s, []]))
  const totals = []
  for (let run = 0; run < RUNS; run++) {
    let t = now()
    const template = page.convertTemplateToBackend(design)
    samples['conversion'].push(now() - t)

    t = now()
    const requestText = JSON.stringify({ template, cancellationTokenId: 'pdf-0-bench' })
    samples['request JSON'].push(now() - t)

    t = now()
    const response = await fetch(endpoint + 'generate_pdf', { method: 'POST', body: requestText, headers: { 'Content-Type': 'application/json' } })
    samples['request transport'].push(now() - t)

    t = now()
    const answerText = await response.text()
    samples['answer receipt'].push(now() - t)

    t = now()
    // The export keeps the answer as the plain list it arrived as and writes that back.
    const pdf = JSON.parse(answerText)
    samples['answer parsing'].push(now() - t)

    t = now()
    const list = Array.prototype.slice.call(pdf)
    samples['write: bytes to list'].push(now() - t)

    t = now()
    const writeText = JSON.stringify({ path: outputPath, data: list, options: {} })
    samples['write: JSON'].push(now() - t)

    t = now()
    await (await fetch(endpoint + 'plugin%3Afs%7Cwrite_file', { method: 'POST', body: writeText })).text()
    samples['write: transport'].push(now() - t)

    // The same export through the page's own exportPDF, end to end.
    t = now()
    await page.exportPDF(design)
    totals.push(now() - t)
  }

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
  const fmt = (ms) => `${ms.toFixed(1).padStart(8)} ms`
  console.log(`export of a design with a ${IMAGE_BYTES} byte image (PDF answer ${PDF_BYTES} bytes), median of ${RUNS} runs`)
  let sum = 0
  for (const step of steps) {
    const m = median(samples[step])
    sum += m
    console.log(`  ${step.padEnd(22)}${fmt(m)}   (min ${fmt(Math.min(...samples[step])).trim()})`)
  }
  console.log(`  ${'sum of steps'.padEnd(22)}${fmt(sum)}`)
  console.log(`  ${'exportPDF end to end'.padEnd(22)}${fmt(median(totals.slice(1).length ? totals.slice(1) : totals))}   (includes the 100 ms stability pause of the readiness wait)`)

  server.close()
  await rm(workDir, { recursive: true, force: true })
}

await main()
