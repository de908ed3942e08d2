// Makes the canvas's picture copies (see downscale.ts) off the page's main thread, where the
// full-size decode of a photo would otherwise hold the window for a few hundred milliseconds.

interface Job {
  id: number
  bytes: Uint8Array
  type: string
  width: number
  height: number
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<Job>) => void) | null
  postMessage: (answer: { id: number; blob: Blob | null }) => void
}

scope.onmessage = async (event) => {
  const { id, bytes, type, width, height } = event.data
  try {
    const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }), {
      resizeWidth: width,
      resizeHeight: height,
      resizeQuality: 'high',
    })
    const canvas = new OffscreenCanvas(width, height)
    const context = canvas.getContext('2d')
    if (!context) throw new Error('no 2d context')
    context.drawImage(bitmap, 0, 0)
    bitmap.close()
    const blob = await canvas.convertToBlob(type === 'image/jpeg' ? { type: 'image/jpeg', quality: 0.92 } : { type: 'image/png' })
    scope.postMessage({ id, blob })
  } catch {
    scope.postMessage({ id, blob: null })
  }
}
