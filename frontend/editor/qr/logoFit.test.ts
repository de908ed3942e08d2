import { describe, expect, it } from 'vitest'
import { logoFitNotes, readLogoFit } from './logoFit'
import { pngWithChunks } from './logoFit.fixture'

describe('readLogoFit', () => {
  it('reads the fit chunk among others and ignores other text chunks', () => {
    const png = pngWithChunks([
      ['IHDR', 'x'.repeat(13)],
      ['tEXt', 'Comment\0drawn=0.10'],
      ['tEXt', 'pagemint-logo-fit\0drawn=0.22;version=7;level=H;limit=patterns'],
    ])
    expect(readLogoFit(png)).toEqual({ drawn: 0.22, version: 7, level: 'H', limit: 'patterns' })
  })

  it.each([
    ['no chunk', pngWithChunks([['IHDR', 'x'.repeat(13)]])],
    ['a chunk without its limit', pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.22;version=4;level=M']])],
    ['a malformed level', pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.2;version=3;level=X']])],
    ['a chunk running past the end', pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.2']]).slice(0, 20)],
  ])('answers null for %s', (_name, png) => {
    expect(readLogoFit(png)).toBeNull()
  })
})

describe('logoFitNotes', () => {
  it.each`
    fit                                                            | ratio  | level  | keys
    ${null}                                                        | ${0.3} | ${'M'} | ${[]}
    ${{ drawn: 0.3, version: 4, level: 'M', limit: 'none' }}       | ${0.3} | ${'M'} | ${[]}
    ${{ drawn: 0.22, version: 4, level: 'M', limit: 'repair' }}    | ${0.3} | ${'M'} | ${['qrEditor.logoDrawnSmaller']}
    ${{ drawn: 0.19, version: 15, level: 'H', limit: 'patterns' }} | ${0.4} | ${'H'} | ${['qrEditor.logoDrawnSmallerPatterns']}
    ${{ drawn: 0.3, version: 5, level: 'H', limit: 'none' }}       | ${0.3} | ${'L'} | ${['qrEditor.logoLevelRaised']}
    ${{ drawn: 0.25, version: 5, level: 'Q', limit: 'repair' }}    | ${0.3} | ${'M'} | ${['qrEditor.logoDrawnSmaller', 'qrEditor.logoLevelRaised']}
    ${{ drawn: 0.12, version: 9, level: 'H', limit: 'patterns' }}  | ${0.4} | ${'M'} | ${['qrEditor.logoDrawnSmallerPatterns', 'qrEditor.logoLevelRaised']}
  `('$fit at $ratio / $level gives $keys', ({ fit, ratio, level, keys }) => {
    expect(logoFitNotes(fit, ratio, level).map((n) => n.key)).toEqual(keys)
  })
})
