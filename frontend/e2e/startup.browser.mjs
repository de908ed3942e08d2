// The start-up sequence in the real browser: splash with its sound, the intro video, the
// language choice and the start screen, then the main view.
import { join } from 'node:path'
import { PATIENCE } from './walk.mjs'

const SPLASH = '.splash-screen.visible'
const INTRO = '.launch-animation.visible'
const LANGUAGES = '.language-selection-dialog'
const START = '.start-screen'

const audioState = (page) =>
  page.evaluate(() => {
    const audio = document.querySelector('audio[data-pgmnt-startup-audio="1"]')
    if (!audio) return null
    return { paused: audio.paused, muted: audio.muted, started: audio.currentTime > 0, count: document.querySelectorAll('audio[data-pgmnt-startup-audio]').length }
  })

// The intro judges the machine (its processors, its frame lag) and skips itself on a small or
// busy one; these suites look at the intro itself, so their pages ask it not to judge.
const steady = () => {
  window.__PGMNT_INTRO_STEADY__ = true
}

export function register({ test, openPage, shots, assert }) {
  test('start-up runs splash, intro, language choice and start screen, and the sound carries on', async () => {
    const { page, messages } = await openPage({ init: steady })
    await page.waitForSelector(SPLASH)
    assert.equal(await page.textContent('.splash-eyebrow'), 'Pagemint')
    assert.equal(await page.getAttribute('.startup-mute-button', 'aria-pressed'), 'true')
    await page.waitForFunction(() => Number(document.querySelector('.loading-panel__percent')?.textContent?.replace('%', '')) >= 40)
    if (shots) await page.screenshot({ path: join(shots, 'startup-splash.png') })
    await page.waitForFunction(() => document.querySelector('audio[data-pgmnt-startup-audio="1"]')?.currentTime > 0)
    assert.deepEqual(await audioState(page), { paused: false, muted: false, started: true, count: 1 })

    await page.waitForSelector(INTRO, { timeout: 8000 })
    await page.waitForFunction(() => {
      const video = document.querySelector('.launch-animation__video')
      return video && video.currentSrc.endsWith('/media/intro.mp4') && !video.paused && video.currentTime > 3
    }, null, { timeout: 10000 })
    assert.equal(await page.evaluate(() => document.querySelector('.launch-animation__video').muted), true)
    if (shots) await page.screenshot({ path: join(shots, 'startup-intro.png') })
    await page.waitForSelector('.launch-animation.is-fading', { timeout: 10000 })

    await page.waitForSelector(LANGUAGES, { timeout: 5000 })
    assert.equal(await page.textContent('.language-selection-dialog__title'), 'Select Language')
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'English')
    if (shots) await page.screenshot({ path: join(shots, 'startup-language.png') })
    await page.click('button[aria-label="Svenska"]')

    await page.waitForSelector(START)
    await page.waitForFunction(() => document.documentElement.lang === 'sv')
    assert.equal(await page.$('.startup-mute-button'), null)
    await page.waitForFunction(() => document.activeElement?.classList.contains('start-screen__button--primary'))
    if (shots) await page.screenshot({ path: join(shots, 'startup-start-screen.png') })
    await page.mouse.click(5, 5) // the backdrop
    await page.waitForSelector(START, { state: 'detached' })
    await page.waitForSelector('.app-body')
    assert.equal((await audioState(page)).paused, false)
    assert.deepEqual(messages.filter((m) => m.startsWith('[LaunchAnimation]')), [])
    await page.close()
  })

  test('with reduced motion the splash runs its full time in silence', async () => {
    const opened = Date.now()
    const { page } = await openPage({ reducedMotion: 'reduce', init: steady })
    await page.waitForSelector(SPLASH)
    const motion = await page.evaluate(() => {
      const style = (selector) => getComputedStyle(document.querySelector(selector))
      const particle = style('.animated-backdrop__particle')
      return {
        logo: style('.splash-logotype__mark').animationName,
        halo: style('.splash-logotype__halo').animationName,
        bar: style('.loading-panel__bar-fill').transitionDuration,
        particles: [particle.animationDuration, particle.animationIterationCount],
      }
    })
    assert.deepEqual(motion, { logo: 'none', halo: 'none', bar: '0s', particles: ['24s', '1'] })
    await page.waitForSelector(INTRO, { timeout: 8000 })
    const took = Date.now() - opened
    // At least its full time; at most about twice that on an idle machine.
    assert.ok(took >= 4080 && took < 8000 * PATIENCE, `splash took ${took} ms`)
    const state = await audioState(page)
    assert.equal(state.started, false)
    assert.equal(state.paused, true)
    await page.close()
  })

  test('a stored "off" sound shows the mute button muted from the start and stays inaudible', async () => {
    const { page } = await openPage({
      init: () => {
        if (!sessionStorage.getItem('pagemint-sound-seeded')) {
          localStorage.setItem('pagemint-startup-sound-enabled-v2', 'false')
          sessionStorage.setItem('pagemint-sound-seeded', '1')
        }
      },
    })
    await page.waitForSelector(SPLASH)
    assert.equal(await page.getAttribute('.startup-mute-button', 'aria-pressed'), 'false')
    assert.equal(await page.getAttribute('.startup-mute-button', 'aria-label'), 'Enable startup sound')
    await page.waitForTimeout(500)
    const state = await audioState(page)
    assert.ok(state.muted || state.paused, JSON.stringify(state))
    // Turning it on from the corner makes it audible and stores the choice.
    await page.click('.startup-mute-button')
    await page.waitForFunction(() => {
      const audio = document.querySelector('audio[data-pgmnt-startup-audio="1"]')
      return !audio.muted && !audio.paused
    })
    assert.equal(await page.evaluate(() => localStorage.getItem('pagemint-startup-sound-enabled-v2')), 'true')
    await page.close()
  })

  test('an intro video that cannot load hands over to the language choice soon after its error', async () => {
    const { page } = await openPage({
      init: steady,
      route: { pattern: /\/media\/intro\.mp4$/, handler: (route) => route.fulfill({ status: 404, body: '' }) },
    })
    const error = await page.waitForEvent('console', {
      predicate: (m) => m.text().startsWith('[LaunchAnimation] Media error:'),
      timeout: 10000,
    })
    const failedAt = Date.now()
    await page.waitForSelector(LANGUAGES, { timeout: 5000 })
    const took = Date.now() - failedAt
    assert.ok(took < 2000 * PATIENCE, `language choice ${took} ms after the error`)
    assert.equal(error.type(), 'error')
    await page.close()
  })

  test('the start-up media decode in the browser', async () => {
    const { page } = await openPage()
    const media = await page.evaluate(async () => {
      const bytes = await (await fetch('/sounds/startup-splash.wav')).arrayBuffer()
      const sound = await new OfflineAudioContext(1, 1, 22050).decodeAudioData(bytes)
      const video = document.createElement('video')
      video.muted = true
      video.src = '/media/intro.mp4'
      await new Promise((ok, fail) => {
        video.onloadedmetadata = ok
        video.onerror = fail
      })
      const logo = new Image()
      logo.src = '/assets/pgmnt-logo-DOkvBnL4.png'
      await logo.decode()
      return {
        sound: Math.round(sound.duration * 10) / 10,
        video: [video.videoWidth, video.videoHeight, Math.round(video.duration * 10) / 10],
        logo: [logo.naturalWidth, logo.naturalHeight],
      }
    })
    assert.deepEqual(media, { sound: 60.7, video: [1920, 1080, 9.6], logo: [512, 512] })
    await page.close()
  })
}
