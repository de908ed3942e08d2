// The start-up walk the browser suites share: click through the language choice and the
// start screen until the part of the main screen a suite needs shows.

// How many times an idle machine's limits every wait allows (see run.mjs).
export const PATIENCE = Number(process.env.PAGEMINT_E2E_PATIENCE) || 4

// The intro video is not what the suites look at: refusing it ends the intro early.
export const noIntro = { pattern: /\/media\/intro\.mp4(\?.*)?$/, handler: (route) => route.abort() }

/**
 * Polls until `ready` matches, clicking `language` and then the start screen's create button as
 * they appear. After `seconds` it throws `failure`, or the text `failure(page)` answers.
 */
export async function walkToMainScreen(page, { ready, language, seconds, failure }) {
  const deadline = Date.now() + seconds * 1000 * PATIENCE
  while (Date.now() < deadline) {
    if (await page.$(ready)) return
    const languageButton = await page.$(language)
    if (languageButton) {
      await languageButton.click().catch(() => {})
      continue
    }
    const create = await page.$('.start-screen__button--primary')
    if (create) {
      await create.click().catch(() => {})
      continue
    }
    await page.waitForTimeout(200)
  }
  throw new Error(typeof failure === 'function' ? await failure(page) : failure)
}
