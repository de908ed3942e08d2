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

// The scripts the PDF prints each with a face of its own (fonts/scripts.txt), in its order, with
// the blocks each face is asked for: the page loads a face only for a character in its range,
// and the joiners and the dotted circle stay with the script they join.
const JOINERS = 'U+200B-200D, U+25CC'
export const SCRIPT_FACES: ReadonlyArray<{ script: string; range: string }> = [
  { script: 'Devanagari', range: 'U+0900-097F, U+1CD0-1CFF, U+A830-A839, U+A8E0-A8FF' },
  { script: 'Bengali', range: 'U+0980-09FF' },
  { script: 'Gurmukhi', range: 'U+0A00-0A7F' },
  { script: 'Gujarati', range: 'U+0A80-0AFF' },
  { script: 'Tamil', range: 'U+0B80-0BFF, U+11FC0-11FFF' },
  { script: 'Telugu', range: 'U+0C00-0C7F' },
  { script: 'Kannada', range: 'U+0C80-0CFF' },
  { script: 'Malayalam', range: 'U+0D00-0D7F' },
  { script: 'Sinhala', range: 'U+0D80-0DFF, U+111E0-111FF' },
  { script: 'Thai', range: 'U+0E00-0E7F' },
  { script: 'Lao', range: 'U+0E80-0EFF' },
  { script: 'Khmer', range: 'U+1780-17FF, U+19E0-19FF' },
  { script: 'Myanmar', range: 'U+1000-109F, U+A9E0-A9FF, U+AA60-AA7F' },
  { script: 'Ethiopic', range: 'U+1200-139F, U+2D80-2DDF, U+AB00-AB2F, U+1E7E0-1E7FF' },
]
// The blocks the page's cut-down CJK face holds (fonts/cjk-ranges.txt).
export const CJK_RANGES: readonly string[] = [
  '1100-11FF', '3000-30FF', '3100-312F', '3130-318F', '31F0-31FF', '3200-32FF', '3400-4DBF', '4E00-9FFF', 'AC00-D7AF',
  'F900-FAFF', 'FF00-FFEF',
]

/** The faces the PDF falls back to for characters a font lacks, in its order. */
export const FALLBACK_FACE_FAMILIES: readonly string[] = [
  'Liberation Sans',
  'Noto Sans Arabic',
  ...SCRIPT_FACES.map(({ script }) => `Noto Sans ${script}`),
  'Noto Sans CJK',
  'DejaVu Sans',
]

type Style = 'normal' | 'italic'

// The faces of the standard fonts' metrics (what the PDF prints them with) in four styles, and
// every face the PDF falls back to, so the canvas draws what prints on any machine.
const SHIPPED_FACES: ReadonlyArray<{ family: string; weight: number; style: Style; range?: string }> = [
  ...['Liberation Sans', 'Liberation Serif', 'Liberation Mono'].flatMap((family) =>
    ([400, 700] as const).flatMap((weight) => (['normal', 'italic'] as const).map((style) => ({ family, weight, style }))),
  ),
  { family: 'Noto Sans Arabic', weight: 400, style: 'normal' },
  ...SCRIPT_FACES.map(({ script, range }) => ({ family: `Noto Sans ${script}`, weight: 400, style: 'normal' as const, range: `${range}, ${JOINERS}` })),
  { family: 'Noto Sans CJK', weight: 400, style: 'normal', range: CJK_RANGES.map((r) => `U+${r}`).join(', ') },
  { family: 'DejaVu Sans', weight: 400, style: 'normal' },
]

/** Every declared face: family, weight, style and the file it names. */
export function webFontFaces(): { family: string; weight: number; style: Style; src: string; range?: string }[] {
  const file = (family: string, weight: number, style: string) => `/fonts/${family.replace(/ /g, '-')}-${weight}-${style}.woff2`
  return [
    ...FAMILIES.flatMap((family) =>
      [400, ...(PAGE_WEIGHTS[family] ?? [])].map((weight) => ({ family, weight, style: 'normal' as const, src: file(family, weight, 'normal') })),
    ),
    ...SHIPPED_FACES.map(({ family, weight, style, range }) => ({ family, weight, style, src: file(family, weight, style), ...(range ? { range } : {}) })),
  ]
}

export function webFontFaceCss(): string {
  return webFontFaces()
    .map(
      ({ family, weight, style, src, range }) =>
        `@font-face{font-family:'${family}';font-style:${style};font-weight:${weight};font-display:swap;src:url('${src}') format('woff2')${range ? `;unicode-range:${range}` : ''}}`,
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
