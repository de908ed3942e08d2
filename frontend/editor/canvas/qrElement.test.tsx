import { cleanup, render, screen } from '@testing-library/react'
import i18next from 'i18next'
import { I18nextProvider, initReactI18next } from 'react-i18next'
import { afterEach, beforeAll, describe, expect, it } from 'vitest'
import type { StoredQRElement } from '../../foundation/model'
import { QRElement } from './elements'

afterEach(cleanup)

const i18n = i18next.createInstance()
beforeAll(async () => {
  await i18n.use(initReactI18next).init({ lng: 'en', resources: { en: { translation: {} } }, interpolation: { escapeValue: false } })
})

const code = (background: [number, number, number], transparency: number): StoredQRElement => ({
  type: 'qr',
  id: 'qr-1',
  options: {
    data: 'https://pagemint.example',
    size: 200,
    foreground_color: [0, 0, 0],
    background_color: background,
    error_correction: 'M',
    shape: 'square',
    transparency,
  },
  position: { x: 0, y: 0 },
})

describe('QR element on the canvas', () => {
  it.each`
    background         | transparency | shown
    ${[255, 255, 255]} | ${100}       | ${'rgb(255, 255, 255)'}
    ${[250, 240, 200]} | ${50}        | ${'rgb(250, 240, 200)'}
  `('shows a see-through background as the page prints it: opaque $shown', ({ background, transparency, shown }) => {
    const noop = () => {}
    render(
      <I18nextProvider i18n={i18n}>
      <QRElement
        qrCode={code(background, transparency)}
        index={0}
        previewUrl="blob:test/1"
        scale={2}
        usableHeightMm={257}
        isSelected={false}
        isDragging={false}
        isResizing={false}
        onMouseDown={noop}
        onTouchStart={noop}
        onResizeStart={noop}
      />
      </I18nextProvider>,
    )
    expect((screen.getByRole('img', { name: 'QR Code' }) as HTMLImageElement).style.backgroundColor).toBe(shown)
  })
})
