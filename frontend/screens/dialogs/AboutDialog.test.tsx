import { cleanup, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { initI18n } from '../../foundation/i18n/config'
import { APP_VERSION } from '../../foundation/i18n/config'
import { ABOUT_DONATION_URL, AboutDialog } from './AboutDialog'

beforeAll(async () => {
  await initI18n()
  await i18n.changeLanguage('en')
})
afterEach(() => {
  cleanup()
  delete window.__DESKHOST__
  delete window.__DESKHOST_INTERNALS__
})

const OPTIONAL = ['additionalInfo', 'supportPrompt', 'developedBy', 'donationDisclaimer'] as const

describe('AboutDialog', () => {
  it('renders into the body with its lines in order and a donation link', () => {
    const { container } = render(<AboutDialog open onClose={() => {}} />)
    expect(container.childElementCount).toBe(0)
    const dialog = screen.getByRole('dialog', { name: 'About' })
    expect(dialog.parentElement).toBe(document.body)
    const en = (key: string) => i18n.t(`app.aboutDialog.${key}`)
    const lines = Array.from(dialog.querySelectorAll('.about-dialog__body > p')).map((p) => p.textContent)
    expect(lines).toEqual([
      'Pagemint',
      `Version ${APP_VERSION}`,
      en('description'),
      en('additionalInfo'),
      en('supportPrompt'),
      en('developedBy'),
      en('donationDisclaimer'),
    ])
    const link = screen.getByRole('link', { name: en('supportLinkLabel') })
    expect([link.getAttribute('href'), link.getAttribute('target'), link.getAttribute('rel'), link.getAttribute('title')]).toEqual([
      ABOUT_DONATION_URL,
      '_blank',
      'noopener noreferrer',
      en('supportLinkLabel'),
    ])
    expect(dialog.querySelector('.about-dialog__logo')!.getAttribute('alt')).toBe('')
  })

  it('leaves out the optional lines whose texts are empty', async () => {
    const saved = OPTIONAL.map((key) => i18n.t(`app.aboutDialog.${key}`))
    await i18n.changeLanguage('sv')
    for (const key of OPTIONAL) i18n.addResource('sv', 'translation', `app.aboutDialog.${key}`, '')
    try {
      render(<AboutDialog open onClose={() => {}} />)
      const lines = Array.from(document.querySelectorAll('.about-dialog__body > p')).map((p) => p.textContent)
      expect(lines).toHaveLength(3)
      for (const text of saved) expect(lines).not.toContain(text)
    } finally {
      i18n.removeResourceBundle('sv', 'translation')
      await i18n.changeLanguage('en')
    }
  })

  it.each([
    { name: 'Escape', press: () => fireEvent.keyDown(document, { key: 'Escape' }), closes: 1 },
    { name: 'the close button', press: () => fireEvent.click(screen.getByRole('button', { name: i18n.t('app.aboutDialog.closeAria') })), closes: 1 },
    { name: 'a click outside the content', press: () => fireEvent.click(screen.getByRole('dialog')), closes: 1 },
    { name: 'a click on the content', press: () => fireEvent.click(screen.getByText('Pagemint')), closes: 0 },
  ])('$name', ({ press, closes }) => {
    const onClose = vi.fn()
    render(<AboutDialog open onClose={onClose} />)
    press()
    expect(onClose).toHaveBeenCalledTimes(closes)
  })

  it('inside the shell opens the donation page with the system browser', async () => {
    const invoke = vi.fn(async () => null)
    window.__DESKHOST__ = {}
    window.__DESKHOST_INTERNALS__ = { invoke }
    render(<AboutDialog open onClose={() => {}} />)
    const link = screen.getByRole('link')
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    link.dispatchEvent(click)
    expect(click.defaultPrevented).toBe(true)
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('plugin:shell-open|open', { path: ABOUT_DONATION_URL }, undefined))
  })
})
