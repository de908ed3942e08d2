import { describe, expect, it } from 'vitest'
import { particlePlacement } from './AnimatedBackdrop'
import { getAudioSourceType, getStatusText } from './constants'
import { describeMediaError } from './LaunchAnimation'
import { animationData } from './splashAnimation'

describe('splash status line', () => {
  it.each`
    progress | text
    ${0}     | ${'Teaching the canvas to behave'}
    ${14}    | ${'Teaching the canvas to behave'}
    ${15}    | ${'Loading loading messages...'}
    ${29.9}  | ${'Loading loading messages...'}
    ${45}    | ${'Loading another loading message...'}
    ${74}    | ${'Compiling complicated code'}
    ${75}    | ${'Almost finished!'}
    ${90}    | ${'Welcome, friend!'}
    ${100}   | ${'Welcome, friend!'}
  `('at $progress % reads "$text"', ({ progress, text }) => {
    expect(getStatusText(progress)).toBe(text)
  })
})

describe('audio source types', () => {
  it.each`
    path                           | type
    ${'/sounds/startup-splash.wav'} | ${'audio/wav'}
    ${'/sounds/a.MP3'}              | ${'audio/mpeg'}
    ${'/sounds/a.ogg'}              | ${'audio/ogg'}
    ${'/sounds/a.flac'}             | ${'audio/ogg'}
    ${'/sounds/a.wav?v=2'}          | ${'audio/wav'}
  `('$path is $type', ({ path, type }) => {
    expect(getAudioSourceType(path)).toBe(type)
  })
})

describe('media error wording', () => {
  it.each`
    error                                   | text
    ${null}                                 | ${'Unknown media error'}
    ${{ code: 1, message: 'user stopped' }} | ${'MEDIA_ERR_ABORTED - Video loading aborted, Message: user stopped'}
    ${{ code: 2, message: '' }}             | ${'MEDIA_ERR_NETWORK - Network error while loading video, Message: Unknown error'}
    ${{ code: 3, message: 'bad frame' }}    | ${'MEDIA_ERR_DECODE - Video decoding error, Message: bad frame'}
    ${{ code: 4, message: '' }}             | ${'MEDIA_ERR_SRC_NOT_SUPPORTED - Video format not supported or source not found, Message: Unknown error'}
    ${{ code: 7, message: 'odd' }}          | ${'Code: 7, Message: odd'}
  `('$text', ({ error, text }) => {
    expect(describeMediaError(error)).toBe(text)
  })
})

describe('backdrop particles', () => {
  it.each`
    index | x    | y    | delay
    ${0}  | ${0} | ${0} | ${0}
    ${1}  | ${37} | ${53} | ${0.35}
    ${3}  | ${11} | ${59} | ${1.05}
    ${11} | ${7}  | ${83} | ${3.85}
  `('particle $index sits at ($x %, $y %) and starts $delay s late', ({ index, x, y, delay }) => {
    expect(particlePlacement(index)).toEqual({ x, y, delay })
  })
})

it('the splash animation is a 4 s, 60 fps, 600 x 600 loop of three named shape layers', () => {
  expect(animationData).toMatchObject({ v: '5.7.4', fr: 60, ip: 0, op: 240, w: 600, h: 600, nm: 'splash orb' })
  expect(animationData.layers.map((layer) => [layer.nm, layer.ty]).sort()).toEqual([
    ['Core Orb', 4],
    ['Glow Ring', 4],
    ['Particles', 4],
  ])
})
