import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import en from '../locales/en/translation.json'
import { flattenTable as flatten } from './flatten'

type Config = typeof import('./config')

async function freshConfig(): Promise<Config> {
  vi.resetModules()
  return import('./config')
}

const PLURAL_FORM = /_(zero|one|two|few|many|other)$/

const placeholders = (text: string) => new Set([...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]))

const VECTOR_KEYS = [
  'logoVectorized', 'logoRaster', 'logoFormat', 'vectorizeLogo', 'revertToRaster', 'vectorizing',
  'vectorizeFailed', 'vectorLogoInfo', 'logoTransparencyHint', 'vector',
].map((key) => `qrEditor.${key}`)

function setSystemLanguages(languages: string[]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages)
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(languages[0] ?? '')
}

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('dir')
  document.documentElement.removeAttribute('lang')
})
afterEach(() => vi.restoreAllMocks())

describe('tables', () => {
  const english = flatten(en)
  const modules = import.meta.glob<{ default: Record<string, unknown> }>('../locales/*/translation.json', { eager: true })

  it('English has all 357 keys', () => {
    expect(english.size).toBe(357)
  })

  it.each(['sv', 'es', 'fr', 'fi', 'pl', 'de', 'ja', 'ru', 'ar'])('%s has every key but the vectorising ones, with no foreign placeholders', (code) => {
    const table = flatten(modules[`../locales/${code}/translation.json`]!.default)
    const expected = [...english.keys()].filter((key) => !VECTOR_KEYS.includes(key)).sort()
    expect([...table.keys()].filter((key) => !PLURAL_FORM.test(key)).sort()).toEqual(expected)
    for (const [key, text] of table) {
      const allowed = placeholders(english.get(key.replace(PLURAL_FORM, ''))!)
      const extra = [...placeholders(text)].filter((name) => !allowed.has(name))
      expect(extra, `${code} ${key}`).toEqual([])
      expect(text.trim(), `${code} ${key}`).not.toBe('')
    }
  })

  // A text that counts has every form its language's plural rules name, or none (then the one
  // text serves every count), and only for a key the English table has.
  it.each(['en', 'sv', 'es', 'fr', 'fi', 'pl', 'de', 'ja', 'ru', 'ar'])('%s gives its plural forms whole', (code) => {
    const table = flatten(modules[`../locales/${code}/translation.json`]!.default)
    const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories.slice().sort()
    const forms = new Map<string, string[]>()
    for (const key of table.keys()) {
      if (!PLURAL_FORM.test(key)) continue
      const base = key.replace(PLURAL_FORM, '')
      forms.set(base, [...(forms.get(base) ?? []), key.slice(base.length + 1)])
    }
    for (const [base, named] of forms) {
      expect(english.has(base), `${code} ${base}`).toBe(true)
      expect(named.sort(), `${code} ${base}`).toEqual(categories)
    }
  })

  it('translated tables are not English copies', async () => {
    for (const code of ['sv', 'es', 'fr', 'fi', 'pl', 'de', 'ja', 'ru', 'ar']) {
      const table = flatten(modules[`../locales/${code}/translation.json`]!.default)
      const same = [...table].filter(([key, text]) => english.get(key) === text && !/^[\d\s\W]*$/.test(text))
      // Product names, cognates and units may coincide; a table copied from English would not.
      expect(same.length / table.size, `${code}: ${same.map(([k]) => k).join(', ')}`).toBeLessThan(0.1)
    }
  })
})

describe('language set-up', () => {
  it.each`
    tag        | code
    ${'sv-SE'} | ${'sv'}
    ${'SV'}    | ${'sv'}
    ${'ar-EG'} | ${'ar'}
    ${'pt'}    | ${null}
    ${'pt-BR'} | ${null}
    ${''}      | ${null}
  `('normalizes $tag to $code', async ({ tag, code }) => {
    const { normalizeLanguageCode } = await freshConfig()
    expect(normalizeLanguageCode(tag)).toBe(code)
  })

  it('first start on a Swedish system speaks Swedish and stores "sv"', async () => {
    setSystemLanguages(['sv-SE', 'en-US'])
    const config = await freshConfig()
    await config.initI18n()
    expect(config.instance.language).toBe('sv')
    expect(localStorage.getItem(config.LANGUAGE_STORAGE_KEY)).toBe('sv')
    expect(document.documentElement.lang).toBe('sv')
    expect(document.documentElement.dir).toBe('ltr')
    expect(config.instance.t('common.cancel')).toBe('Avbryt')
    // Vectorising texts have no Swedish row and show in English.
    expect(config.instance.t('qrEditor.vectorizeLogo')).toBe('Vectorize Logo')
  })

  it('a system language without a table gives English', async () => {
    setSystemLanguages(['pt-BR', 'pt'])
    const config = await freshConfig()
    await config.initI18n()
    expect(config.instance.language).toBe('en')
    expect(document.documentElement.lang).toBe('en')
    expect(config.instance.t('app.aboutDialog.version')).toBe('Version 0.5.0-beta.1')
  })

  it('a stored "ar" is right to left until German is chosen', async () => {
    setSystemLanguages(['en-US'])
    localStorage.setItem('pagemint.language', 'ar')
    const config = await freshConfig()
    await config.initI18n()
    expect(document.documentElement.dir).toBe('rtl')
    expect(document.documentElement.lang).toBe('ar')
    await config.instance.changeLanguage('de')
    expect(document.documentElement.dir).toBe('ltr')
    expect(document.documentElement.lang).toBe('de')
    expect(localStorage.getItem('pagemint.language')).toBe('de')
  })

  it.each(['en', 'sv', 'es', 'fr', 'fi', 'pl', 'de', 'ja', 'ru', 'ar'])('%s fills every placeholder of the preview error', async (code) => {
    setSystemLanguages([code])
    const config = await freshConfig()
    await config.initI18n()
    const text = config.instance.t('printPreview.errorWithDuration', { errorMessage: 'Disk <b>full</b>', duration: 1234 })
    expect(text).toContain('Disk <b>full</b>')
    expect(text).toContain('1234')
    expect(text).not.toMatch(/\{\{|\}\}/)
    expect(config.instance.t('app.aboutDialog.version')).toContain('0.5.0-beta.1')
  })

  it('applies the language chosen at start-up once, and an unsupported tag as English', async () => {
    setSystemLanguages(['de-DE'])
    const config = await freshConfig()
    await config.initI18n()
    const change = vi.spyOn(config.instance, 'changeLanguage')
    config.setStoredLanguageForAfterStartup('fi-FI')
    await config.applyStoredLanguageAfterStartup()
    await config.applyStoredLanguageAfterStartup()
    expect(change).toHaveBeenCalledTimes(1)
    expect(config.instance.language).toBe('fi')
    config.setStoredLanguageForAfterStartup('xx')
    await config.applyStoredLanguageAfterStartup()
    expect(config.instance.language).toBe('en')
  })

  it('a key in no table shows the caller default, then the key', async () => {
    const config = await freshConfig()
    await config.initI18n()
    expect(config.instance.t('canvas.qrCode', { defaultValue: 'QR code' })).toBe('QR code')
    expect(config.instance.t('canvas.nothing')).toBe('canvas.nothing')
  })

  it('falls back to English for a missing or empty table', async () => {
    const { loadTranslationResources } = await freshConfig()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const resources = loadTranslationResources({
      '../locales/en/translation.json': { default: { common: { close: 'Close' } } },
      '../locales/sv/translation.json': { default: {} },
    })
    expect(resources.sv!.translation).toEqual({ common: { close: 'Close' } })
    expect(resources.ar!.translation).toEqual({ common: { close: 'Close' } })
    expect(warn).toHaveBeenCalledWith('Translation file for sv has no default export')
    expect(warn).toHaveBeenCalledWith('Translation file not found for language: ar, falling back to English')
  })
})

describe('ensureError', () => {
  it.each`
    name                  | value                 | message
    ${'blank text'}       | ${'   '}              | ${'Unknown error'}
    ${'empty text'}       | ${''}                 | ${'Unknown error'}
    ${'untrimmed text'}   | ${' disk full '}      | ${' disk full '}
    ${'number'}           | ${42}                 | ${'42'}
    ${'boolean'}          | ${false}              | ${'false'}
    ${'big integer'}      | ${10n}                | ${'10'}
    ${'object'}           | ${{ code: 7 }}        | ${'{"code":7}'}
    ${'null'}             | ${null}               | ${'Unknown error'}
    ${'function'}         | ${() => 1}            | ${'Unknown error'}
  `('$name gives "$message"', async ({ value, message }) => {
    const { ensureError } = await freshConfig()
    expect(ensureError(value).message).toBe(message)
  })

  it('keeps an error object and falls back for a cycle', async () => {
    const { ensureError } = await freshConfig()
    const error = new RangeError('x')
    expect(ensureError(error)).toBe(error)
    const cycle: Record<string, unknown> = {}
    cycle.self = cycle
    expect(ensureError(cycle, 'Could not describe').message).toBe('Could not describe')
  })
})
