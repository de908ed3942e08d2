// The worker that reads a preset file in the shell's split form (see read.ts).

import { designBuffers, readSplitPreset, type PresetWorkerAnswer } from './read'

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Uint8Array>) => void) | null
  postMessage: (answer: PresetWorkerAnswer | 'ready', transfer: Transferable[]) => void
}

scope.onmessage = (event) => {
  try {
    const loaded = readSplitPreset(event.data)
    scope.postMessage({ ok: loaded }, designBuffers(loaded))
  } catch (error) {
    scope.postMessage({ error: error instanceof Error ? error.message : String(error) }, [])
  }
}

scope.postMessage('ready', [])
