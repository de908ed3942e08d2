import { DEFAULT_PRESET_FILENAME, FILE_EXTENSIONS } from '../model/constants'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../model/types'
import { serializeTemplateText } from '../presets/preset'
import { picturesArrived } from '../presets/held'
import { canvasScale } from '../presets/previews'
import { startPresetReader, unpackSplitPreset } from '../presets/read'
import type { DeserializedTemplate, TemplateWithWatermark } from '../presets/preset'
import { CancellationError, ensureError, handleAsyncError } from './errors'
import { invoke, showOpenDialog, showSaveDialog, writeTextFile } from './loaders'
import { validateFilePath } from './paths'

const PRESET_FILTERS = [{ name: 'Template Preset', extensions: [FILE_EXTENSIONS.JSON] }]

function checkPath(path: string): void {
  const check = validateFilePath(path)
  if (!check.isValid) throw new Error(check.error ?? 'Invalid file path')
}

export function saveTemplate(
  template: TemplateWithWatermark,
  qrCodeElements: StoredQRElement[],
  textElements: StoredTextElement[],
  imageElements: StoredImageElement[],
): Promise<void> {
  return handleAsyncError('save template', async () => {
    // Never written from the heads of photos still arriving.
    await picturesArrived(imageElements)
    // Built before the dialog opens, so a design that cannot be written fails without asking. Its
    // photos' Base64 is written by the shell (the text indented by two spaces all the same).
    const preset = serializeTemplateText(template, qrCodeElements, textElements, imageElements)
    const path = await showSaveDialog(PRESET_FILTERS, DEFAULT_PRESET_FILENAME)
    if (!path) throw new CancellationError('Template save was cancelled by user')
    checkPath(path)
    await writeTextFile(path, preset)
  })
}

/**
 * The file split by the shell (presets/read.ts): its JSON text without the pictures, and their
 * bytes beside it. The shell refuses a file past the size the page reads, in the page's words.
 */
async function readPresetBody(path: string, options: { hold: true; pxPerMm?: number } | { held: string }): Promise<Uint8Array> {
  const bytes = await invoke<unknown>('plugin:fs|read_file', { path, options: { preset: true, ...options } }, { rawBytes: true })
  // Told by its tag, not its constructor: the bytes may come from another realm.
  if (Object.prototype.toString.call(bytes) !== '[object Uint8Array]') throw new Error('the file did not arrive as bytes')
  return bytes as Uint8Array
}

/** Settles once the page has a moment: the design just read is drawn first. */
function pageIdle(): Promise<void> {
  return new Promise((resolve) => {
    const idle = (globalThis as { requestIdleCallback?: (run: () => void, options: { timeout: number }) => number })
      .requestIdleCallback
    if (typeof idle === 'function') idle(() => resolve(), { timeout: 1000 })
    else setTimeout(resolve, 200)
  })
}

/** The photos the shell held back when the design was read (presets/held.ts), in its order. */
async function takeHeldPictures(path: string, ticket: string): Promise<Uint8Array[]> {
  // Their bytes cross the webview while the canvas draws the previews otherwise.
  await pageIdle()
  try {
    // Views: the photos are copied into the design's lists as they are filled in (presets/held.ts).
    return unpackSplitPreset(await readPresetBody(path, { held: ticket }), { views: true }).blobs
  } catch (failure) {
    const error = ensureError(failure)
    throw new Error(`Failed to read template file: ${error.message}`, { cause: error })
  }
}

export function loadTemplate(): Promise<DeserializedTemplate> {
  return handleAsyncError('load template', async () => {
    // Its worker starts while the user chooses the file.
    const reader = startPresetReader()
    let body: Uint8Array
    let path: string | null
    try {
      path = await showOpenDialog(PRESET_FILTERS)
      if (!path) throw new CancellationError('Template load was cancelled by user')
      checkPath(path)
      try {
        // Previews just large enough for the canvas as it is now.
        const pxPerMm = canvasScale()
        body = await readPresetBody(path, pxPerMm === undefined ? { hold: true } : { hold: true, pxPerMm })
      } catch (failure) {
        const error = ensureError(failure)
        throw new Error(`Failed to read template file: ${error.message}`, { cause: error })
      }
    } catch (failure) {
      reader.stop()
      throw failure
    }
    const chosen = path
    // Parsed, checked and decoded off the main thread, with the same failure texts. Photos with a
    // preview come as their heads; the rest follows while the design is shown.
    return reader.read(body, (ticket) => takeHeldPictures(chosen, ticket))
  })
}
