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
export const PAGE_WEIGHTS: Readonly<Record<string, readonly number[]>> = { Inter: [500, 600, 700] }

/** Every declared face: family, weight and the file it names. */
export function webFontFaces(): { family: string; weight: number; src: string }[] {
  return FAMILIES.flatMap((family) =>
    [400, ...(PAGE_WEIGHTS[family] ?? [])].map((weight) => ({
      family,
      weight,
      src: `/fonts/${family.replace(/ /g, '-')}-${weight}-normal.woff2`,
    })),
  )
}

export function webFontFaceCss(): string {
  return webFontFaces()
    .map(
      ({ family, weight, src }) =>
        `@font-face{font-family:'${family}';font-style:normal;font-weight:${weight};font-display:swap;src:url('${src}') format('woff2')}`,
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
