/**
 * What the native logo rule chose for a preview: the ratio drawn, the symbol's version and level,
 * and what kept the logo smaller than asked.
 */
export interface LogoFit {
  drawn: number
  version: number
  level: 'L' | 'M' | 'Q' | 'H'
  limit: 'none' | 'repair' | 'patterns'
}

const KEYWORD = 'pagemint-logo-fit'

/** Reads the renderer's logo-fit text chunk from PNG bytes; null when there is none. */
export function readLogoFit(png: ArrayLike<number>): LogoFit | null {
  const byte = (i: number) => png[i] ?? 0
  for (let at = 8; at + 12 <= png.length; ) {
    const length = ((byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3)) >>> 0
    const type = String.fromCharCode(byte(at + 4), byte(at + 5), byte(at + 6), byte(at + 7))
    if (type === 'IEND') return null
    if (type === 'tEXt' && at + 8 + length <= png.length) {
      let body = ''
      for (let i = at + 8; i < at + 8 + length; i++) body += String.fromCharCode(byte(i))
      if (body.startsWith(`${KEYWORD}\0`)) return parseFit(body.slice(KEYWORD.length + 1))
    }
    at += 12 + length
  }
  return null
}

function parseFit(text: string): LogoFit | null {
  const fields = new Map(text.split(';').map((pair) => pair.split('=') as [string, string]))
  const drawn = Number(fields.get('drawn'))
  const version = Number(fields.get('version'))
  const level = fields.get('level')
  if (!Number.isFinite(drawn) || !Number.isInteger(version)) return null
  if (level !== 'L' && level !== 'M' && level !== 'Q' && level !== 'H') return null
  const limit = fields.get('limit')
  if (limit !== 'none' && limit !== 'repair' && limit !== 'patterns') return null
  return { drawn, version, level, limit }
}

/**
 * The note under the logo slider: what differs from what was asked, or nothing when the logo is
 * drawn as asked. Keys of the translation table with their English defaults.
 */
export function logoFitNotes(
  fit: LogoFit | null,
  askedRatio: number,
  askedLevel: string,
): { key: string; defaultValue: string; values: Record<string, string | number> }[] {
  if (!fit) return []
  const notes = []
  const drawn = Math.round(fit.drawn * 100)
  if (drawn < Math.round(askedRatio * 100)) {
    notes.push(
      fit.limit === 'patterns'
        ? {
            key: 'qrEditor.logoDrawnSmallerPatterns',
            defaultValue:
              'Drawn at {{value}}%: a larger logo would cover the alignment marks that scanners need to read the code.',
            values: { value: drawn },
          }
        : {
            key: 'qrEditor.logoDrawnSmaller',
            defaultValue: 'Drawn at {{value}}%: a larger logo would hide more of the code than it can repair at this size.',
            values: { value: drawn },
          },
    )
  }
  if (fit.level !== askedLevel && 'LMQH'.indexOf(fit.level) > 'LMQH'.indexOf(askedLevel)) {
    notes.push({
      key: 'qrEditor.logoLevelRaised',
      defaultValue: 'Error correction raised to {{level}} so that the code still scans with the logo.',
      values: { level: fit.level },
    })
  }
  return notes
}
