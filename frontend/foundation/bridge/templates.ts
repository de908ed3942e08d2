import { DEFAULT_PRESET_FILENAME, FILE_EXTENSIONS } from '../model/constants'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../model/types'
import { serializeTemplate } from '../presets/preset'
import { readPresetOffThread } from '../presets/read'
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
    // Built before the dialog opens, so a design that cannot be written fails without asking.
    const preset = serializeTemplate(template, qrCodeElements, textElements, imageElements)
    const path = await showSaveDialog(PRESET_FILTERS, DEFAULT_PRESET_FILENAME)
    if (!path) throw new CancellationError('Template save was cancelled by user')
    checkPath(path)
    await writeTextFile(path, JSON.stringify(preset, null, 2))
  })
}

/**
 * The file split by the shell (presets/read.ts): its JSON text without the pictures, and their
 * bytes beside it. The shell refuses a file past the size the page reads, in the page's words.
 */
async function readPresetBody(path: string): Promise<Uint8Array> {
  const bytes = await invoke<unknown>('plugin:fs|read_file', { path, options: { preset: true } }, { rawBytes: true })
  // Told by its tag, not its constructor: the bytes may come from another realm.
  if (Object.prototype.toString.call(bytes) !== '[object Uint8Array]') throw new Error('the file did not arrive as bytes')
  return bytes as Uint8Array
}

export function loadTemplate(): Promise<DeserializedTemplate> {
  return handleAsyncError('load template', async () => {
    const path = await showOpenDialog(PRESET_FILTERS)
    if (!path) throw new CancellationError('Template load was cancelled by user')
    checkPath(path)
    let body: Uint8Array
    try {
      body = await readPresetBody(path)
    } catch (failure) {
      const error = ensureError(failure)
      throw new Error(`Failed to read template file: ${error.message}`, { cause: error })
    }
    // Parsed, checked and decoded off the main thread, with the same failure texts.
    return readPresetOffThread(body)
  })
}
