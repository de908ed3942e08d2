import { expect, it } from 'vitest'
import { PRESET_LINK_BASE, createPresetURL, getPresetURLSets } from './presetUrls'

const translate = (key: string, values?: Record<string, unknown>) => (values ? `${key}|${JSON.stringify(values)}` : `<${key}>`)

it.each`
  language     | segment
  ${'de'}      | ${'de'}
  ${'pt-BR'}   | ${'en'}
  ${'sv-SE'}   | ${'sv'}
  ${'constructor'} | ${'en'}
  ${''}        | ${'en'}
`('links for "$language" use the /$segment/ path', ({ language, segment }) => {
  const sets = getPresetURLSets(language, translate)
  expect(sets.map((s) => s.title)).toEqual(['<presetUrls.categories.officialResources>', '<presetUrls.categories.studyMaterials>'])
  const first = sets[0]?.links[0]
  expect(first).toEqual({
    label: '<presetUrls.labels.homePage>',
    url: `${PRESET_LINK_BASE}/${segment}/`,
    description: '<presetUrls.descriptions.homePage>',
  })
  const urls = sets.flatMap((s) => s.links.map((l) => l.url))
  expect(new Set(urls).size).toBe(urls.length)
})

it('passes interpolation values and leaves out an absent description', () => {
  expect(createPresetURL(translate, 'k', 'https://x.test/', undefined, { n: 1 })).toEqual({
    label: 'k|{"n":1}',
    url: 'https://x.test/',
  })
})
