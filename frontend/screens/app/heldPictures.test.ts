import { describe, expect, it } from 'vitest'
import { computeImageFingerprint } from '../../editor/canvas/previewCache'
import { deepEqual } from './history'
import { isArriving, picturesArrived, whenArrived } from '../../foundation/presets/held'
import { readPresetOffThread, readSplitPreset } from '../../foundation/presets/read'

const ref = (i: number, preview?: number) => (preview === undefined ? { '\u0000bytes': i } : { '\u0000bytes': i, '\u0000preview': preview })

const design = (images: unknown[]) =>
  JSON.stringify({
    version: '1.0',
    template: { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 }, imageElements: images },
  })

/** A split body with the held photos' trailer: [blob index, whole length] for each. */
function heldBody(text: string, blobs: number[][], held: [number, number][], ticket = 'ab12'): Uint8Array {
  const json = new TextEncoder().encode(text)
  const ticketBytes = new TextEncoder().encode(ticket)
  const size = 8 + 4 * blobs.length + json.length + blobs.reduce((n, b) => n + b.length, 0) + 4 + 8 * held.length + 4 + ticketBytes.length
  const body = new Uint8Array(size)
  const view = new DataView(body.buffer)
  view.setUint32(0, json.length, true)
  view.setUint32(4, blobs.length, true)
  blobs.forEach((b, i) => view.setUint32(8 + 4 * i, b.length, true))
  let at = 8 + 4 * blobs.length
  body.set(json, at)
  at += json.length
  for (const b of blobs) {
    body.set(b, at)
    at += b.length
  }
  view.setUint32(at, held.length, true)
  at += 4
  for (const [blob, length] of held) {
    view.setUint32(at, blob, true)
    view.setUint32(at + 4, length, true)
    at += 8
  }
  view.setUint32(at, ticketBytes.length, true)
  body.set(ticketBytes, at + 4)
  return body
}

const position = { x: 1, y: 2 }
const photo = [255, 216, 255, 224, 7, 8, 9, 10]

describe('held photos', () => {
  it('open with their heads, and the rest arrives into the same lists', async () => {
    const body = heldBody(
      design([
        { image_data_base64: ref(0, 1), width: 40, position },
        { image_data_base64: ref(2), position },
      ]),
      [photo.slice(0, 4), [1, 2], [137, 80]],
      [[0, photo.length]],
    )
    let release!: (lists: Uint8Array[]) => void
    const asked: string[] = []
    const loaded = await readPresetOffThread(body, (ticket) => {
      asked.push(ticket)
      return new Promise((resolve) => (release = resolve))
    })
    const [held, whole] = loaded.imageElements.map((i) => i.image_data as Uint8Array)
    expect(asked).toEqual(['ab12'])
    expect([...held!]).toEqual([255, 216, 255, 224, 0, 0, 0, 0])
    expect(isArriving(held)).toBe(true)
    expect(isArriving(whole)).toBe(false)
    // The webview turns a view of a growable buffer into text when it makes a blob of it.
    expect((held!.buffer as ArrayBuffer & { resizable?: boolean }).resizable).not.toBe(true)
    // Not even equal to itself copied: its contents are not known yet.
    expect(deepEqual(held, new Uint8Array(held!))).toBe(false)
    const named = computeImageFingerprint(held)

    let arrived = false
    const waited = picturesArrived(loaded.imageElements).then(() => (arrived = true))
    await Promise.resolve()
    expect(arrived).toBe(false)
    release([Uint8Array.from(photo)])
    await waited
    expect(loaded.imageElements[0]?.image_data).toBe(held)
    expect([...held!]).toEqual(photo)
    expect(isArriving(held)).toBe(false)
    expect(deepEqual(held, new Uint8Array(held!))).toBe(true)
    expect(computeImageFingerprint(held)).toBe(named)
  })

  it.each`
    case                     | lists
    ${'a list too short'}    | ${[[255, 216]]}
    ${'a list missing'}      | ${[]}
    ${'one list too many'}   | ${[photo, photo]}
    ${'the read refused'}    | ${null}
  `('never arrive from $case, and stay heads', async ({ lists }: { lists: number[][] | null }) => {
    const body = heldBody(design([{ image_data_base64: ref(0, 1), position }]), [photo.slice(0, 4), [1]], [[0, photo.length]])
    const loaded = await readPresetOffThread(body, () =>
      lists ? Promise.resolve(lists.map((l) => Uint8Array.from(l))) : Promise.reject(new Error('Failed to read template file: gone')),
    )
    const held = loaded.imageElements[0]?.image_data
    await expect(whenArrived([held])).rejects.toThrow(lists ? 'the pictures did not arrive whole' : 'Failed to read template file: gone')
    expect(isArriving(held)).toBe(true)
    expect([...(held as Uint8Array)].slice(4)).toEqual([0, 0, 0, 0])
  })

  it('are refused when the trailer does not add up', () => {
    const text = design([{ image_data_base64: ref(0, 1), position }])
    const good = heldBody(text, [photo.slice(0, 4), [1]], [[0, 8]])
    expect(readSplitPreset(good).held?.ticket).toBe('ab12')
    for (const body of [
      heldBody(text, [photo.slice(0, 4), [1]], [[5, 8]]), // no such blob
      heldBody(text, [photo.slice(0, 4), [1]], [[0, 2]]), // shorter than its head
      heldBody(text, [photo.slice(0, 4), [1]], [[0, 8], [0, 8]]), // held twice
      good.subarray(0, good.length - 1),
      Uint8Array.from([...good, 0]),
    ]) {
      expect(() => readSplitPreset(body)).toThrow(new Error('Failed to read template file: the file did not arrive whole'))
    }
  })
})
