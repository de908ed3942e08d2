import { describe, expect, it } from 'vitest'
import { logoFitNotes, readLogoFit } from './logoFit'
import { pngWithChunks } from './logoFit.fixture'

describe('readLogoFit', () => {
  it('reads the fit chunk among others and ignores other text chunks', () => {
    const png = pngWithChunks([
      ['IHDR', 'x'.repeat(13)],
      ['tEXt', 'Comment\0drawn=0.10'],
      ['tEXt', 'pagemint-logo-fit\0drawn=0.22;version=7;level=H;limit=patterns;offset=-12,0'],
    ])
    expect(readLogoFit(png)).toEqual({ drawn: 0.22, version: 7, level: 'H', limit: 'patterns', moved: true })
  })

  it('takes a chunk without limit and offset as limited by repair, in the middle', () => {
    const png = pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.22;version=4;level=M']])
    expect(readLogoFit(png)).toEqual({ drawn: 0.22, version: 4, level: 'M', limit: 'repair', moved: false })
  })

  it.each([
    ['no chunk', pngWithChunks([['IHDR', 'x'.repeat(13)]])],
    ['a malformed level', pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.2;version=3;level=X']])],
    ['a chunk running past the end', pngWithChunks([['tEXt', 'pagemint-logo-fit\0drawn=0.2']]).slice(0, 20)],
  ])('answers null for %s', (_name, png) => {
    expect(readLogoFit(png)).toBeNull()
  })
})

describe('logoFitNotes', () => {
  it.each`
    fit                                                                         | ratio  | level  | keys
    ${null}                                                                     | ${0.3} | ${'M'} | ${[]}
    ${{ drawn: 0.3, version: 4, level: 'M', limit: 'none', moved: false }}      | ${0.3} | ${'M'} | ${[]}
    ${{ drawn: 0.22, version: 4, level: 'M', limit: 'repair', moved: false }}   | ${0.3} | ${'M'} | ${['qrEditor.logoDrawnSmaller']}
    ${{ drawn: 0.19, version: 15, level: 'H', limit: 'patterns', moved: false }} | ${0.4} | ${'H'} | ${['qrEditor.logoDrawnSmallerPatterns']}
    ${{ drawn: 0.3, version: 5, level: 'H', limit: 'none', moved: false }}      | ${0.3} | ${'L'} | ${['qrEditor.logoLevelRaised']}
    ${{ drawn: 0.25, version: 5, level: 'Q', limit: 'repair', moved: false }}   | ${0.3} | ${'M'} | ${['qrEditor.logoDrawnSmaller', 'qrEditor.logoLevelRaised']}
    ${{ drawn: 0.12, version: 9, level: 'H', limit: 'repair', moved: true }}    | ${0.4} | ${'H'} | ${['qrEditor.logoMovedOffCenter', 'qrEditor.logoDrawnSmaller']}
  `('$fit at $ratio / $level gives $keys', ({ fit, ratio, level, keys }) => {
    expect(logoFitNotes(fit, ratio, level).map((n) => n.key)).toEqual(keys)
  })
})
