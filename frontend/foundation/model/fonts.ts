// Fonts offered for text elements; `value` is what a text element stores in `font`.

export interface FontOption {
  value: string
  label: string
  category: 'builtin' | 'sans-serif' | 'serif' | 'display' | 'monospace'
  isCustom?: true
}

const builtin = (value: string, label: string): FontOption => ({ value, label, category: 'builtin' })

export const BUILTIN_FONTS: readonly FontOption[] = Object.freeze([
  builtin('Helvetica', 'Helvetica'),
  builtin('HelveticaBold', 'Helvetica Bold'),
  builtin('HelveticaOblique', 'Helvetica Italic'),
  builtin('HelveticaBoldOblique', 'Helvetica Bold Italic'),
  builtin('TimesRoman', 'Times Roman'),
  builtin('TimesBold', 'Times Bold'),
  builtin('TimesItalic', 'Times Italic'),
  builtin('TimesBoldItalic', 'Times Bold Italic'),
  builtin('Courier', 'Courier'),
  builtin('CourierBold', 'Courier Bold'),
  builtin('CourierOblique', 'Courier Italic'),
  builtin('CourierBoldOblique', 'Courier Bold Italic'),
  builtin('Symbol', 'Symbol'),
  builtin('ZapfDingbats', 'Zapf Dingbats'),
])

const customGroups: ReadonlyArray<[FontOption['category'], string[]]> = [
  [
    'sans-serif',
    [
      'Inter', 'Open Sans', 'Roboto', 'Lato', 'Montserrat', 'Poppins', 'Raleway', 'Source Sans Pro',
      'Work Sans', 'Nunito', 'Ubuntu', 'Fira Sans', 'DM Sans', 'Manrope', 'Plus Jakarta Sans',
    ],
  ],
  [
    'serif',
    [
      'Merriweather', 'Lora', 'Crimson Pro', 'Libre Baskerville', 'Playfair Display', 'Spectral',
      'Cormorant Garamond', 'EB Garamond', 'Bitter', 'PT Serif',
    ],
  ],
  [
    'sans-serif',
    ['Space Grotesk', 'Outfit', 'Comfortaa', 'Quicksand', 'Rubik', 'Barlow', 'Josefin Sans', 'Cabin', 'Karla', 'Archivo'],
  ],
  ['display', ['Bebas Neue', 'Oswald', 'Anton', 'Righteous', 'Fredoka One']],
  ['monospace', ['JetBrains Mono', 'Fira Code', 'Source Code Pro']],
]

export const CUSTOM_FONTS: readonly FontOption[] = Object.freeze(
  customGroups.flatMap(([category, names]) =>
    names.map((name): FontOption => ({ value: name, label: name, category, isCustom: true })),
  ),
)

export const AVAILABLE_FONTS: readonly FontOption[] = Object.freeze([...BUILTIN_FONTS, ...CUSTOM_FONTS])

/** The web font file of a custom family, served under /fonts/. */
export function customFontFileStem(family: string): string {
  return `${family.replace(/ /g, '-')}-400-normal`
}
