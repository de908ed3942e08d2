import { describe, expect, it } from 'vitest'
import type { StoredImageElement, StoredQRElement, StoredTextElement } from '../../foundation/model'
import {
  elementsOverlap,
  findNonOverlappingPosition,
  isPositionValid,
  occupiedRects,
  placeNewElement,
  spiralPositions,
} from './placement'

const bounds = { minX: 0, maxX: 170, minY: 0, maxY: 257 }
const qr = (x: number, y: number, size = 200): StoredQRElement => ({
  type: 'qr',
  id: `q${x}-${y}`,
  options: { data: '', size, foreground_color: [0, 0, 0], background_color: [255, 255, 255], error_correction: 'M', shape: 'square' },
  position: { x, y },
})
const text = (x: number, y: number, font_size = 24): StoredTextElement => ({
  type: 'text',
  id: `t${x}-${y}`,
  text: '',
  font: 'Helvetica',
  font_size,
  color: [0, 0, 0],
  position: { x, y },
})
const image = (x: number, y: number, width: number | null = null, height: number | null = null): StoredImageElement => ({
  type: 'image',
  id: `i${x}-${y}`,
  image_data: [],
  width,
  height,
  position: { x, y },
})
const rect = (x: number, y: number, width: number, height: number) => ({ position: { x, y }, size: { width, height } })

describe('rectangles', () => {
  it.each`
    name                    | a                      | b                        | overlap
    ${'shared edge'}        | ${rect(0, 0, 10, 10)}  | ${rect(10, 0, 10, 10)}   | ${false}
    ${'shared corner'}      | ${rect(0, 0, 10, 10)}  | ${rect(10, 10, 5, 5)}    | ${false}
    ${'interiors meet'}     | ${rect(0, 0, 10, 10)}  | ${rect(9.9, 9.9, 5, 5)}  | ${true}
    ${'one inside another'} | ${rect(0, 0, 10, 10)}  | ${rect(2, 2, 1, 1)}      | ${true}
    ${'no size'}            | ${rect(0, 0, 10, 10)}  | ${{ position: { x: 1, y: 1 } }} | ${false}
  `('$name', ({ a, b, overlap }) => {
    expect([elementsOverlap(a, b), elementsOverlap(b, a)]).toEqual([overlap, overlap])
  })

  it.each`
    position           | size                          | valid
    ${{ x: 0, y: 0 }}  | ${{ width: 170, height: 257 }} | ${true}
    ${{ x: -0.1, y: 0 }} | ${{ width: 1, height: 1 }}  | ${false}
    ${{ x: 160, y: 0 }} | ${{ width: 10.01, height: 1 }} | ${false}
  `('validity of $position', ({ position, size, valid }) => {
    expect(isPositionValid(position, size, bounds)).toBe(valid)
  })

  it('measures existing elements in order: QR codes, texts, images', () => {
    const rects = occupiedRects([qr(1, 2)], [text(3, 4), text(0, 0, 4)], [image(5, 6), image(7, 8, 30, 20), image(0, 0, 30, 0)])
    const sizes = rects.map((r) => [r.position.x, Number(r.size?.width.toFixed(4)), Number(r.size?.height.toFixed(4))])
    expect(sizes).toEqual([
      [1, 52.9167, 52.9167],
      [3, 84.6667, 10.16],
      [0, 20, 1.6933],
      [5, 50, 50],
      [7, 30, 20],
      [0, 50, 50],
    ])
  })
})

describe('spiralPositions', () => {
  it('starts at the point, then rings of 8, 12, 18, 25, 31 points turning an eighth each', () => {
    const points = [...spiralPositions(0, 0, 2, 10)]
    expect(points.length).toBe(1 + 8 + 12 + 18 + 25 + 31)
    expect(points[0]).toEqual({ x: 0, y: 0 })
    expect(points[1]?.x).toBeCloseTo(2)
    expect(points[3]?.y).toBeCloseTo(2) // a quarter turn, anticlockwise with y up
    const secondRing = points[9]!
    expect(Math.atan2(secondRing.y, secondRing.x)).toBeCloseTo(Math.PI / 4)
  })

  it.each([0, -1, Number.NaN])('ends with a step of %s', (step) => {
    expect([...spiralPositions(3, 4, step, 100)]).toEqual([{ x: 3, y: 4 }])
  })
})

describe('placing a new element', () => {
  const round = (p: { x: number; y: number }) => [Number(p.x.toFixed(2)), Number(p.y.toFixed(2))]
  it.each`
    name                           | kind       | existing                                   | at
    ${'QR code on an empty page'}  | ${'qr'}    | ${[]}                                      | ${[58.54, 102.04]}
    ${'text on an empty page'}     | ${'text'}  | ${[]}                                      | ${[5, 241.84]}
    ${'image on an empty page'}    | ${'image'} | ${[]}                                      | ${[5, 202]}
    ${'second QR code'}            | ${'qr'}    | ${occupiedRects([qr(58.54, 102.04)], [], [])} | ${[58.54, 181.42]}
    ${'third QR code'}             | ${'qr'}    | ${occupiedRects([qr(58.54, 102.04), qr(58.54, 181.42)], [], [])} | ${[0, 141.73]}
    ${'second text'}               | ${'text'}  | ${occupiedRects([], [text(5, 241.84)], [])} | ${[0, 211.91]}
    ${'second image'}              | ${'image'} | ${occupiedRects([], [], [image(5, 202)])}   | ${[0, 144.55]}
  `('$name', ({ kind, existing, at }) => {
    expect(round(placeNewElement(kind, existing, bounds))).toEqual(at)
  })

  it.each`
    name                              | kind       | area                                        | at
    ${'area smaller than a QR code'}  | ${'qr'}    | ${{ minX: 0, maxX: 30, minY: 0, maxY: 40 }}  | ${[0, 0]}
    ${'no usable width'}              | ${'image'} | ${{ minX: 0, maxX: 0, minY: 0, maxY: 257 }}  | ${[0, 202]}
    ${'negative bounds'}              | ${'text'}  | ${{ minX: -10, maxX: -20, minY: -5, maxY: -1 }} | ${[0, 0]}
  `('$name', ({ kind, area, at }) => {
    expect(round(placeNewElement(kind, [], area))).toEqual(at)
  })

  it('may place an element flush against another', () => {
    const others = [rect(0, 0, 10, 20)]
    const found = findNonOverlappingPosition({ size: { width: 10, height: 20 } }, others, { minX: 0, maxX: 20, minY: 0, maxY: 20 }, { x: 0, y: 0 })
    expect(found).toEqual({ x: 10, y: 0 })
  })

  it('takes the preferred corner, or the centre, for an element without a size', () => {
    expect(findNonOverlappingPosition({}, [], bounds, { x: 3, y: 4 })).toEqual({ x: 3, y: 4 })
    expect(findNonOverlappingPosition({}, [], bounds)).toEqual({ x: 85, y: 128.5 })
  })

  it('ends for a zero-sized element', () => {
    const found = findNonOverlappingPosition({ size: { width: 0, height: 0 } }, [rect(0, 0, 10, 10)], bounds, { x: 5, y: 5 })
    expect(found).toEqual({ x: 5, y: 5 })
  })
})
