// Copies the page's web fonts into the build output. The font files are made by the shared
// font pipeline (fonts/build-fonts.sh), the same one that gives the PDF its TrueType files.
import { execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdirSync, readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'

/** Runs the pipeline into <repo>/build/fonts and copies its WOFF2 files to <outDir>/fonts. */
export function copyWebFonts(frontendDir, outDir, log = console) {
  const repo = resolve(frontendDir, '..')
  const script = join(repo, 'fonts', 'build-fonts.sh')
  if (!existsSync(script)) {
    log.warn(`[fonts] ${script} not found; building without web fonts`)
    return []
  }
  const fontsOut = join(repo, 'build', 'fonts')
  execFileSync('bash', [script, fontsOut], { stdio: ['ignore', 'inherit', 'inherit'] })
  const source = join(fontsOut, 'woff2')
  const target = join(outDir, 'fonts')
  mkdirSync(target, { recursive: true })
  const files = readdirSync(source).filter((name) => /-[1-9]00-(normal|italic)\.woff2$/.test(name)).sort()
  for (const name of files) copyFileSync(join(source, name), join(target, name))
  return files
}
