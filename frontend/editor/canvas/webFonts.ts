// Face rules for the web fonts of text elements, added to the document once. Built here rather
// than in a style sheet so the bundler does not try to resolve the font files.

const FAMILIES: readonly string[] = [
  'Inter', 'Poppins', 'Raleway', 'Work Sans', 'Fira Sans', 'Manrope', 'Plus Jakarta Sans', 'EB Garamond', 'Space Grotesk',
  'Outfit', 'Quicksand', 'Rubik', 'Barlow', 'Cabin', 'Karla', 'Archivo', 'Oswald', 'Open Sans', 'Montserrat',
  'Source Sans Pro', 'Nunito', 'Crimson Pro', 'Spectral', 'Cormorant Garamond', 'Josefin Sans', 'Roboto', 'Ubuntu',
  'DM Sans', 'Lato', 'Merriweather', 'Lora', 'Libre Baskerville', 'Playfair Display', 'Bitter', 'PT Serif', 'Comfortaa',
  'JetBrains Mono', 'Fira Code', 'Source Code Pro', 'Bebas Neue', 'Anton', 'Righteous', 'Fredoka One',
]

// Every family ships at 400 (the weight the PDF embeds); the interface's own font also ships
// the weights its styles use (fonts/page-weights.txt). Only shipped files are declared, so a
// bold run never asks for a file that is not there.
export const PAGE_WEIGHTS: Readonly<Record<string, readonly number[]>> = { Inter: [500, 600, 700, 800] }

// The faces of the standard fonts' metrics (what the PDF prints them with) in four styles, and
// the Arabic face the PDF falls back to.
const SHIPPED_FACES: ReadonlyArray<{ family: string; weight: number; style: 'normal' | 'italic' }> = [
  ...['Liberation Sans', 'Liberation Serif', 'Liberation Mono'].flatMap((family) =>
    ([400, 700] as const).flatMap((weight) => (['normal', 'italic'] as const).map((style) => ({ family, weight, style }))),
  ),
  { family: 'Noto Sans Arabic', weight: 400, style: 'normal' },
]

/** Every declared face: family, weight, style and the file it names. */
export function webFontFaces(): { family: string; weight: number; style: 'normal' | 'italic'; src: string }[] {
  const file = (family: string, weight: number, style: string) => `/fonts/${family.replace(/ /g, '-')}-${weight}-${style}.woff2`
  return [
    ...FAMILIES.flatMap((family) =>
      [400, ...(PAGE_WEIGHTS[family] ?? [])].map((weight) => ({ family, weight, style: 'normal' as const, src: file(family, weight, 'normal') })),
    ),
    ...SHIPPED_FACES.map(({ family, weight, style }) => ({ family, weight, style, src: file(family, weight, style) })),
  ]
}

export function webFontFaceCss(): string {
  return webFontFaces()
    .map(
      ({ family, weight, style, src }) =>
        `@font-face{font-family:'${family}';font-style:${style};font-weight:${weight};font-display:swap;src:url('${src}') format('woff2')}`,
    )
    .join('\n')
}

const STYLE_ID = 'pagemint-web-fonts'

export function installWebFontFaces(doc: Document = document): void {
  if (doc.getElementById(STYLE_ID)) return
  const style = doc.createElement('style')
  style.id = STYLE_ID
  style.textContent = webFontFaceCss()
  doc.head.append(style)
}
