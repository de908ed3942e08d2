// Face rules for the web fonts of text elements, added to the document once. Built here rather
// than in a style sheet so the bundler does not try to resolve the many weights that never ship.

const FAMILIES_BY_WEIGHTS: ReadonlyArray<[readonly number[], readonly string[]]> = [
  [
    [400, 500, 600, 700],
    ['Inter', 'Poppins', 'Raleway', 'Work Sans', 'Fira Sans', 'Manrope', 'Plus Jakarta Sans', 'EB Garamond', 'Space Grotesk',
      'Outfit', 'Quicksand', 'Rubik', 'Barlow', 'Cabin', 'Karla', 'Archivo', 'Oswald'],
  ],
  [[400, 600, 700], ['Open Sans', 'Montserrat', 'Source Sans Pro', 'Nunito', 'Crimson Pro', 'Spectral', 'Cormorant Garamond', 'Josefin Sans']],
  [[400, 500, 700], ['Roboto', 'Ubuntu', 'DM Sans']],
  [
    [400, 700],
    ['Lato', 'Merriweather', 'Lora', 'Libre Baskerville', 'Playfair Display', 'Bitter', 'PT Serif', 'Comfortaa', 'JetBrains Mono',
      'Fira Code', 'Source Code Pro'],
  ],
  [[400], ['Bebas Neue', 'Anton', 'Righteous', 'Fredoka One']],
]

/** Every declared face: family, weight and the file it names. */
export function webFontFaces(): { family: string; weight: number; src: string }[] {
  return FAMILIES_BY_WEIGHTS.flatMap(([weights, families]) =>
    families.flatMap((family) =>
      weights.map((weight) => ({ family, weight, src: `/fonts/${family.replace(/ /g, '-')}-${weight}-normal.woff2` })),
    ),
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
