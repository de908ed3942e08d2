// The front end's layers: foundation, then editor, then screens. A module may import from its
// own layer and the ones below it, never from above; the page's top module (main.tsx) alone
// ties them together.

import { describe, expect, it } from 'vitest'
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = dirname(fileURLToPath(import.meta.url))
const LAYERS = ['foundation', 'editor', 'screens'] as const
type Layer = (typeof LAYERS)[number]

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return entry.name === 'node_modules' ? [] : sourceFiles(path)
    return /\.(ts|tsx|mjs|js)$/.test(entry.name) ? [path] : []
  })
}

// Static imports, re-exports, side-effect imports and dynamic imports alike.
const SPECIFIER = /(?:\bimport\s*(?:type\s+)?(?:[\w*{}\s,]+from\s*)?|\bexport\s*(?:type\s+)?[\w*{}\s,]+from\s*|\bimport\s*\(\s*)['"]([^'"]+)['"]/g

function importsOf(text: string): string[] {
  return [...text.matchAll(SPECIFIER)].map((match) => match[1] ?? '')
}

function layerOf(path: string): Layer | null {
  const top = relative(root, path).split(sep)[0]
  return (LAYERS as readonly string[]).includes(top ?? '') ? (top as Layer) : null
}

function upwardImports(): string[] {
  const found: string[] = []
  for (const layer of LAYERS) {
    const rank = LAYERS.indexOf(layer)
    for (const file of sourceFiles(join(root, layer))) {
      for (const specifier of importsOf(readFileSync(file, 'utf8'))) {
        if (!specifier.startsWith('.')) continue
        const target = layerOf(resolve(dirname(file), specifier))
        if (target && LAYERS.indexOf(target) > rank) found.push(`${relative(root, file)} -> ${specifier}`)
      }
    }
  }
  return found
}

describe('layering of the front end', () => {
  it('recognises every form of import', () => {
    const text = [
      "import a from '../x/a'",
      "import { b, c } from '../x/b'",
      "import type { D } from '../x/d'",
      "import './x/e.css'",
      "export { f } from '../x/f'",
      "export * from '../x/g'",
      "const h = () => import('../x/h')",
      "import {\n  i,\n  j,\n} from '../x/i'",
    ].join('\n')
    expect(importsOf(text)).toEqual(['../x/a', '../x/b', '../x/d', './x/e.css', '../x/f', '../x/g', '../x/h', '../x/i'])
  })

  it('no module imports from a layer above its own', () => {
    expect(upwardImports()).toEqual([])
  })
})
