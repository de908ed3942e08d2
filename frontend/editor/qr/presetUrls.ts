// Quick-insert links for the QR data field, with translated labels and descriptions.

export type Translate = (key: string, options?: Record<string, unknown>) => string

export interface PresetURL {
  label: string
  url: string
  description?: string
}

export interface PresetURLCategory {
  title: string
  links: PresetURL[]
}

/** The site the links point into; one place to change it. */
export const PRESET_LINK_BASE = 'https://www.example.org'

const LANGUAGE_SEGMENTS: Readonly<Record<string, string>> = Object.freeze({
  en: 'en',
  sv: 'sv',
  es: 'es',
  fr: 'fr',
  fi: 'fi',
  pl: 'pl',
  de: 'de',
  ja: 'ja',
  ru: 'ru',
  ar: 'ar',
})

export function createPresetURL(
  translate: Translate,
  labelKey: string,
  url: string,
  descriptionKey?: string,
  labelValues?: Record<string, unknown>,
  descriptionValues?: Record<string, unknown>,
): PresetURL {
  const link: PresetURL = { label: translate(labelKey, labelValues), url }
  if (descriptionKey) link.description = translate(descriptionKey, descriptionValues)
  return link
}

const CATEGORIES: ReadonlyArray<{ title: string; links: ReadonlyArray<[name: string, path: string]> }> = [
  {
    title: 'officialResources',
    links: [
      ['homePage', ''],
      ['onlineBible', 'bible'],
      ['bibleQuestions', 'bible-questions'],
      ['magazines', 'magazines'],
      ['videos', 'videos'],
      ['audio', 'audio'],
      ['publications', 'publications'],
      ['meetings', 'meetings'],
    ],
  },
  {
    title: 'studyMaterials',
    links: [
      ['freeStudy', 'free-study'],
      ['studyGuide', 'study-guide'],
      ['readingPlan', 'reading-plan'],
      ['articles', 'articles'],
      ['familyHelp', 'family'],
      ['youngPeople', 'young-people'],
      ['children', 'children'],
      ['songs', 'songs'],
    ],
  },
]

/** The link categories for a language; an unsupported one is taken as English. */
export function getPresetURLSets(language: string, translate: Translate): PresetURLCategory[] {
  const base = (language || '').toLowerCase().split(/[-_]/)[0] ?? ''
  const segment = Object.hasOwn(LANGUAGE_SEGMENTS, base) ? (LANGUAGE_SEGMENTS[base] as string) : 'en'
  return CATEGORIES.map((category) => ({
    title: translate(`presetUrls.categories.${category.title}`),
    links: category.links.map(([name, path]) =>
      createPresetURL(
        translate,
        `presetUrls.labels.${name}`,
        `${PRESET_LINK_BASE}/${segment}/${path}`,
        `presetUrls.descriptions.${name}`,
      ),
    ),
  }))
}
