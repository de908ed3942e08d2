// Previews of a design's photos that the shell made when the file was opened: the photo decoded
// at a reduced scale, which the canvas draws its copy from instead of decoding the whole photo.
// Kept beside the design, never in it: the paper and a saved file use the photo's own bytes, and
// a photo without one (placed by hand, or copied by undo) is simply drawn from its bytes.

const previews = new WeakMap<object, Uint8Array>()

/** The preview made for these picture bytes, if any. */
export function picturePreview(bytes: unknown): Uint8Array | undefined {
  return typeof bytes === 'object' && bytes !== null ? previews.get(bytes) : undefined
}

/** Remembers `preview` for the picture bytes `bytes` as long as the design holds them. */
export function keepPicturePreview(bytes: Uint8Array, preview: Uint8Array): void {
  previews.set(bytes, preview)
}

// The canvas's device pixels per millimetre of the page, as it last drew; a design opened now has
// its previews made for it (the shell sizes each by its picture's place).
let canvasPxPerMm: number | undefined

/** The canvas's current scale, when one is showing. */
export function canvasScale(): number | undefined {
  return canvasPxPerMm
}

/** Told by the canvas whenever its zoom or the screen's pixel ratio changes; undefined when it goes. */
export function setCanvasScale(pxPerMm: number | undefined): void {
  canvasPxPerMm = pxPerMm !== undefined && Number.isFinite(pxPerMm) && pxPerMm > 0 ? pxPerMm : undefined
}
