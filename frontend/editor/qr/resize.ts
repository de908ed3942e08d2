import { LOGO_JPEG_QUALITY, MAX_LOGO_SIDE_PX } from './options'

/** Width and height after fitting the longer side (the width on a tie) to `maxSide`. */
export function fittedSize(width: number, height: number, maxSide: number): { width: number; height: number } {
  if (width <= maxSide && height <= maxSide) return { width, height }
  if (width >= height) return { width: maxSide, height: Math.round((height * maxSide) / width) }
  return { width: Math.round((width * maxSide) / height), height: maxSide }
}

function sniffType(bytes: Uint8Array): string {
  if (bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47) return 'image/png'
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg'
  return ''
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => reject(new Error('Failed to load image for resizing'))
    image.src = url
  })
}

function toBlob(canvas: HTMLCanvasElement, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error('Failed to create resized image blob'))),
      'image/jpeg',
      quality,
    )
  })
}

/**
 * The bytes unchanged when the picture fits in `maxSide` pixels a side; otherwise the picture
 * scaled down to fit and re-encoded as JPEG.
 */
export async function resizeImageIfNeeded(
  bytes: Uint8Array,
  maxSide = MAX_LOGO_SIDE_PX,
  quality = LOGO_JPEG_QUALITY,
): Promise<Uint8Array> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: sniffType(bytes) }))
  try {
    const image = await loadImage(url)
    const width = image.naturalWidth || image.width
    const height = image.naturalHeight || image.height
    if (width <= maxSide && height <= maxSide) return bytes
    const target = fittedSize(width, height, maxSide)
    const canvas = document.createElement('canvas')
    canvas.width = target.width
    canvas.height = target.height
    const context = canvas.getContext('2d')
    if (!context) throw new Error('Failed to get canvas context')
    context.drawImage(image, 0, 0, target.width, target.height)
    const blob = await toBlob(canvas, quality)
    try {
      return new Uint8Array(await blob.arrayBuffer())
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : String(failure)
      throw new Error(`Failed to convert resized blob to bytes: ${message}`)
    }
  } catch (failure) {
    if (failure instanceof Error) throw failure
    throw new Error('Unknown error during image resize')
  } finally {
    URL.revokeObjectURL(url)
  }
}
