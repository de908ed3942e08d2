import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import type { StoredImageElement } from '../../foundation/model'
import { ImageEditor } from './ImageEditor'
import { BOUNDS, WithContext, contextValue, imageElement } from './testContext'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(cleanup)

const PNG = [137, 80, 78, 71, 13, 10, 26, 10]
const JPEG = [255, 216, 255, 224]
const GIF = [...'GIF89a'].map((c) => c.charCodeAt(0))

function bytesOf(head: number[], length = head.length): Uint8Array {
  const bytes = new Uint8Array(length)
  bytes.set(head.slice(0, length))
  return bytes
}

function setup(element: StoredImageElement = imageElement(), images: StoredImageElement[] = [element]) {
  const onChange = vi.fn<(element: StoredImageElement) => void>()
  const selectImage = vi.fn<(index: number) => void>()
  const value = contextValue({ imageElements: images, selectedElement: 'image', selectedImageIndex: 0, selectImage })
  render(
    <WithContext value={value}>
      <ImageEditor element={element} onChange={onChange} positionBounds={BOUNDS} />
    </WithContext>,
  )
  return { onChange, selectImage, last: () => onChange.mock.calls.at(-1)?.[0] }
}

const alerts = () => screen.queryAllByRole('alert').map((node) => node.textContent)

describe('ImageEditor file checks', () => {
  it.each([
    { name: 'a PNG is stored', bytes: bytesOf(PNG, 2048), type: 'image/png', message: null, reset: false },
    { name: 'a JPEG is stored', bytes: bytesOf(JPEG, 100), type: 'image/jpeg', message: null, reset: false },
    {
      name: 'exactly 10 MiB passes',
      bytes: bytesOf(PNG, 10 * 1024 * 1024),
      type: 'image/png',
      message: null,
      reset: false,
    },
    {
      name: 'one byte over 10 MiB is refused',
      bytes: bytesOf(PNG, 10 * 1024 * 1024 + 1),
      type: 'image/png',
      message: 'File size exceeds the maximum limit of 10MB. Selected file is 10.00MB.',
      reset: true,
    },
    {
      name: 'a file that is not an image',
      bytes: bytesOf([1, 2, 3]),
      type: 'text/plain',
      message: 'Please select an image file (PNG or JPEG)',
      reset: false,
    },
    {
      name: 'a GIF named .png',
      bytes: bytesOf(GIF, 64),
      type: 'image/png',
      message: 'File signature does not match PNG MIME type. File may be corrupted or not a PNG image.',
      reset: true,
    },
    {
      name: 'a JPEG declared as PNG',
      bytes: bytesOf(JPEG, 64),
      type: 'image/png',
      message: 'File signature does not match PNG MIME type. File may be corrupted or not a PNG image.',
      reset: true,
    },
    { name: 'an empty file', bytes: new Uint8Array(0), type: 'image/png', message: 'The selected file is empty', reset: true },
  ])('$name', async ({ bytes, type, message, reset }) => {
    const { onChange, last } = setup(imageElement({ width: 40, position: { x: 5, y: 6 } }))
    const input = document.getElementById('image-upload') as HTMLInputElement
    const file = new File([bytes as BlobPart], 'picture.png', { type })
    const clearValue = vi.fn()
    Object.defineProperty(input, 'value', { configurable: true, get: () => 'picture.png', set: clearValue })
    fireEvent.change(input, { target: { files: [file] } })
    if (message === null) {
      await waitFor(() => expect(onChange).toHaveBeenCalledTimes(1))
      const stored = last()!
      expect(stored.image_data.length).toBe(bytes.length)
      expect(stored.image_data).toBeInstanceOf(Uint8Array)
      expect([...stored.image_data.slice(0, 4)]).toEqual([...bytes.subarray(0, 4)])
      expect({ ...stored, image_data: [] }).toEqual(imageElement({ width: 40, position: { x: 5, y: 6 } }))
      expect(screen.getByText(`${Math.round(bytes.length / 1024)} KB`)).toBeTruthy()
    } else {
      await waitFor(() => expect(alerts()).toEqual([message]))
      expect(onChange).not.toHaveBeenCalled()
    }
    expect(clearValue.mock.calls.length > 0).toBe(reset)
  })

  it('reports a file that cannot be read', async () => {
    const { onChange } = setup()
    const file = new File([bytesOf(PNG) as BlobPart], 'broken.png', { type: 'image/png' })
    file.arrayBuffer = () => Promise.reject(new Error('disk gone'))
    fireEvent.change(document.getElementById('image-upload')!, { target: { files: [file] } })
    await waitFor(() => expect(alerts()).toEqual(['Error: Failed to read file: disk gone']))
    expect(onChange).not.toHaveBeenCalled()
  })
})

describe('ImageEditor size fields', () => {
  it.each`
    field       | typed    | stored  | message
    ${'Width'}  | ${'-5'}  | ${0}    | ${'Value must be between 0 and 210mm. Clamped to 0mm.'}
    ${'Height'} | ${'300'} | ${297}  | ${'Value must be between 0 and 297mm. Clamped to 297mm.'}
    ${'Width'}  | ${'1e2'} | ${100}  | ${null}
    ${'Width'}  | ${''}    | ${null} | ${null}
    ${'Height'} | ${'55.5'}| ${55.5} | ${null}
  `('typing "$typed" in $field stores $stored', ({ field, typed, stored, message }) => {
    const { last } = setup(imageElement({ width: 30, height: 40 }))
    fireEvent.change(screen.getByLabelText(`${field} (mm)`), { target: { value: typed } })
    expect(last()?.[field === 'Width' ? 'width' : 'height']).toBe(stored)
    expect(alerts()).toEqual(message ? [message] : [])
  })

  it.each`
    pasted     | stored       | message
    ${' 12 '}  | ${12}        | ${null}
    ${'abc'}   | ${undefined} | ${'Value must be a number'}
    ${''}      | ${undefined} | ${null}
  `('pasting "$pasted" into the width', ({ pasted, stored, message }) => {
    const { last } = setup()
    fireEvent.paste(screen.getByLabelText('Width (mm)'), { clipboardData: { getData: () => pasted } })
    expect(last()?.width).toBe(stored)
    expect(alerts()).toEqual(message ? [message] : [])
  })
})

describe('ImageEditor list', () => {
  it('names images by number and size and says which one is edited', () => {
    const images = [imageElement({ id: 'a' }), imageElement({ id: 'b', image_data: new Array(3000).fill(0) })]
    const { selectImage } = setup(images[0], images)
    const list = screen.getByLabelText('Select an image element to edit') as HTMLSelectElement
    expect([...list.options].map((option) => option.textContent)).toEqual(['Image 1 (0 KB)', 'Image 2 (3 KB)'])
    expect(screen.getByText(/^Editing:/).textContent).toBe('Editing: Image (0 KB)')
    fireEvent.change(list, { target: { value: '1' } })
    expect(selectImage).toHaveBeenCalledWith(1)
  })
})

describe('ImageEditor preview', () => {
  it('belongs to the element it was chosen for', async () => {
    const first = imageElement({ id: 'a' })
    const second = imageElement({ id: 'b' })
    const value = contextValue({ imageElements: [first, second], selectedElement: 'image', selectedImageIndex: 0 })
    const onChange = vi.fn()
    const view = render(
      <WithContext value={value}>
        <ImageEditor element={first} onChange={onChange} positionBounds={BOUNDS} />
      </WithContext>,
    )
    const file = new File([bytesOf(PNG, 64) as BlobPart], 'p.png', { type: 'image/png' })
    fireEvent.change(document.getElementById('image-upload')!, { target: { files: [file] } })
    await waitFor(() => expect(screen.getByAltText('Preview')).toBeTruthy())
    view.rerender(
      <WithContext value={{ ...value, selectedImageIndex: 1 }}>
        <ImageEditor element={second} onChange={onChange} positionBounds={BOUNDS} />
      </WithContext>,
    )
    expect(screen.queryByAltText('Preview')).toBeNull()
  })
})
