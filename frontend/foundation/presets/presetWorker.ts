// The worker that reads a preset file's text (see read.ts).

import { designBuffers, readPresetText, type PresetWorkerAnswer } from './read'

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<string | Uint8Array>) => void) | null
  postMessage: (answer: PresetWorkerAnswer | 'ready', transfer: Transferable[]) => void
}

scope.onmessage = (event) => {
  try {
    const loaded = readPresetText(event.data)
    scope.postMessage({ ok: loaded }, designBuffers(loaded))
  } catch (error) {
    scope.postMessage({ error: error instanceof Error ? error.message : String(error) }, [])
  }
}

scope.postMessage('ready', [])
