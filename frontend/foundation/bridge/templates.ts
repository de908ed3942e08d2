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

/** Text files are read up to this size (as the shell's text reader does). */
const MAX_PRESET_BYTES = 256 * 1024 * 1024

/**
 * The file's bytes as they are: a file of tens of megabytes would otherwise arrive as one text,
 * parsed on the page's main thread before the worker could start on it.
 */
async function readPresetBytes(path: string): Promise<Uint8Array> {
  const bytes = await invoke<unknown>('plugin:fs|read_file', { path, options: {} }, { rawBytes: true })
  // Told by its tag, not its constructor: the bytes may come from another realm.
  if (Object.prototype.toString.call(bytes) !== '[object Uint8Array]') throw new Error('the file did not arrive as bytes')
  const file = bytes as Uint8Array
  if (file.length > MAX_PRESET_BYTES) {
    throw new Error(`Failed to read file ${path}: the file is larger than ${MAX_PRESET_BYTES >> 20} MiB`)
  }
  return file
}

export function loadTemplate(): Promise<DeserializedTemplate> {
  return handleAsyncError('load template', async () => {
    const path = await showOpenDialog(PRESET_FILTERS)
    if (!path) throw new CancellationError('Template load was cancelled by user')
    checkPath(path)
    let bytes: Uint8Array
    try {
      bytes = await readPresetBytes(path)
    } catch (failure) {
      const error = ensureError(failure)
      throw new Error(`Failed to read template file: ${error.message}`, { cause: error })
    }
    // Read as text, parsed, checked and decoded off the main thread, with the same failure texts.
    return readPresetOffThread(bytes)
  })
}
