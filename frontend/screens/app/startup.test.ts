import { describe, expect, it } from 'vitest'
import { isMainScreenVisible, STARTUP_BEGIN, startupReducer, type StartupAction, type StartupFlags } from './startup'

const run = (actions: StartupAction['type'][]): StartupFlags =>
  actions.reduce((state, type) => startupReducer(state, { type } as StartupAction), STARTUP_BEGIN)

describe('startupReducer', () => {
  it('walks splash, intro, language and start screen into the main screen', () => {
    const steps: StartupAction['type'][] = ['SPLASH_COMPLETE', 'INTRO_COMPLETE', 'LANGUAGE_CHOSEN']
    expect(run(steps)).toEqual({ ...STARTUP_BEGIN, isLoading: false, showStartScreen: true })
    expect(isMainScreenVisible(run(steps))).toBe(false)
    expect(isMainScreenVisible(run([...steps, 'START_SCREEN_DISMISSED']))).toBe(true)
  })

  it.each([
    ['an intro completion that follows its error completion', ['SPLASH_COMPLETE', 'INTRO_COMPLETE', 'LANGUAGE_CHOSEN', 'INTRO_COMPLETE']],
    ['a second splash completion from its safeguard', ['SPLASH_COMPLETE', 'SPLASH_COMPLETE', 'INTRO_COMPLETE', 'LANGUAGE_CHOSEN']],
  ] as [string, StartupAction['type'][]][])('ignores %s', (_name, steps) => {
    expect(run(steps)).toEqual({ ...STARTUP_BEGIN, isLoading: false, showStartScreen: true })
  })

  it('opens the about dialog over the start screen and keeps the start screen', () => {
    const over = run(['SPLASH_COMPLETE', 'INTRO_COMPLETE', 'LANGUAGE_CHOSEN', 'ABOUT_OPENED'])
    expect(over).toMatchObject({ aboutOpen: true, showStartScreen: true })
    expect(startupReducer(over, { type: 'ABOUT_CLOSED' })).toMatchObject({ aboutOpen: false, showStartScreen: true })
  })
})
