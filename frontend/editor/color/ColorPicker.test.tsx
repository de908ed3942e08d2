import { act, cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { RgbColor } from '../../foundation/model/types'
import { ColorPicker, type ColorPickerProps } from './ColorPicker'

afterEach(cleanup)

function setup(props: Partial<ColorPickerProps> = {}) {
  const onChange = vi.fn<(c: RgbColor) => void>()
  const all: ColorPickerProps = { label: 'Text Color', color: [0, 0, 0], onChange, ...props }
  const view = render(<ColorPicker {...all} />)
  const hex = screen.getByLabelText(`${all.label} hex color value`) as HTMLInputElement
  const rerender = (next: Partial<ColorPickerProps>) => view.rerender(<ColorPicker {...all} {...next} />)
  return { onChange, hex, rerender, container: view.container }
}

describe('ColorPicker hex field', () => {
  it.each`
    typed         | field        | reported           | error
    ${'#12345'}   | ${'#12345'}  | ${undefined}       | ${'Invalid hex format (use #RRGGBB)'}
    ${'#fff'}     | ${'#fff'}    | ${undefined}       | ${'Invalid hex format (use #RRGGBB)'}
    ${'abcdef'}   | ${'#abcdef'} | ${[171, 205, 239]} | ${null}
    ${' #ABCdef'} | ${'#ABCdef'} | ${[171, 205, 239]} | ${null}
    ${'   '}      | ${'#000000'} | ${undefined}       | ${null}
  `('leaving it with "$typed"', ({ typed, field, reported, error }) => {
    const { onChange, hex, container } = setup()
    fireEvent.change(hex, { target: { value: typed } })
    expect(onChange).not.toHaveBeenCalled()
    fireEvent.blur(hex)
    expect(hex.value).toBe(field)
    if (reported) expect(onChange).toHaveBeenCalledExactlyOnceWith(reported)
    else expect(onChange).not.toHaveBeenCalled()
    expect(container.querySelector('.error-message')?.textContent ?? null).toBe(error)
  })

  it('keeps the error until the next keystroke', () => {
    const { hex, container } = setup()
    fireEvent.change(hex, { target: { value: 'nope' } })
    fireEvent.blur(hex)
    expect(screen.getByRole('alert').textContent).toBe('Invalid hex format (use #RRGGBB)')
    fireEvent.change(hex, { target: { value: 'nope!' } })
    expect(container.querySelector('.error-message')).toBeNull()
  })
})

describe('ColorPicker swatches', () => {
  it('shows the chosen swatch as written, then the property colour in lower case', () => {
    const { onChange, hex, rerender, container } = setup()
    fireEvent.click(screen.getByRole('button', { name: 'Select Red color' }))
    expect(onChange).toHaveBeenCalledExactlyOnceWith([220, 20, 60])
    expect(hex.value).toBe('#DC143C')
    rerender({ color: [220, 20, 60] })
    expect(hex.value).toBe('#dc143c')
    const selected = [...container.querySelectorAll('.color-swatch.selected')].map((b) => b.getAttribute('title'))
    expect(selected).toEqual(['Red'])
  })

  it.each`
    colorType       | first      | count
    ${undefined}    | ${'Black'} | ${10}
    ${'text'}       | ${'Black'} | ${10}
    ${'background'} | ${'White'} | ${8}
  `('uses the $first list for $colorType', ({ colorType, first, count }) => {
    const { container } = setup({ colorType })
    const titles = [...container.querySelectorAll('.color-swatch')].map((b) => b.getAttribute('title'))
    expect(titles[0]).toBe(first)
    expect(titles).toHaveLength(count)
  })

  it('uses the presets it is given', () => {
    const { container } = setup({ presets: [{ name: 'Ink', rgb: [1, 2, 3], hex: '#010203' }] })
    const titles = [...container.querySelectorAll('.color-swatch')].map((b) => b.getAttribute('title'))
    expect(titles).toEqual(['Ink'])
  })
})

describe('ColorPicker contrast warning', () => {
  it.each`
    colorType       | color              | background         | warning
    ${'foreground'} | ${[118, 118, 118]} | ${[255, 255, 255]} | ${'Contrast meets WCAG AA (4.54:1) but not AAA. Consider improving for better accessibility.'}
    ${'foreground'} | ${[119, 119, 119]} | ${undefined}       | ${'Low contrast (4.48:1). WCAG AA requires at least 4.5:1 for normal text.'}
    ${'foreground'} | ${[0, 0, 0]}       | ${[60, 60, 60]}    | ${'Low contrast (1.90:1). WCAG AA requires at least 4.5:1 for normal text.'}
    ${'text'}       | ${[0, 0, 0]}       | ${undefined}       | ${null}
    ${'background'} | ${[128, 128, 128]} | ${[255, 255, 255]} | ${null}
    ${undefined}    | ${[128, 128, 128]} | ${undefined}       | ${null}
  `('$colorType $color on $background', ({ colorType, color, background, warning }) => {
    const { container } = setup({ colorType, color, backgroundColor: background })
    expect(container.querySelector('.contrast-warning')?.textContent ?? null).toBe(warning)
  })
})

describe('ColorPicker wheel and ids', () => {
  it('reports the chooser colour and shows its text', () => {
    const { onChange, hex } = setup({ label: 'Foreground Color' })
    const wheel = screen.getByLabelText('Foreground Color color wheel') as HTMLInputElement
    expect(wheel.id).toBe('foreground-color-color-wheel')
    expect(hex.id).toBe('foreground-color-hex')
    expect(wheel.value).toBe('#000000')
    act(() => {
      fireEvent.change(wheel, { target: { value: '#336699' } })
    })
    expect(onChange).toHaveBeenCalledExactlyOnceWith([51, 102, 153])
    expect(hex.value).toBe('#336699')
  })

  it('opens the chooser from the keyboard button that stands in for it', () => {
    setup({ label: 'Foreground Color' })
    const wheel = screen.getByLabelText('Foreground Color color wheel') as HTMLInputElement
    const opened = vi.spyOn(wheel, 'click')
    fireEvent.click(screen.getByRole('button', { name: 'Open Foreground Color color wheel' }))
    expect(opened).toHaveBeenCalledOnce()
  })

  it('shows a fractional colour rounded instead of failing', () => {
    const { hex } = setup({ color: [10.4, 20.6, 255.2] as RgbColor })
    expect(hex.value).toBe('#0a15ff')
  })
})
