// Holds the English table and the default texts in the code to the product's own wording.

import { describe, expect, it } from 'vitest'
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import ts from 'typescript'
import { CODE_DEFAULTS, ENGLISH_TABLE, FIXED_TEXTS, KEYS_IN_NO_TABLE, TEXT_PIECES } from './quotedTexts.fixture'
import { flattenTable as flatten } from '../i18n/flatten'

const here = dirname(fileURLToPath(import.meta.url))
const frontend = join(here, '..', '..')
const CODES = ['en', 'sv', 'es', 'fr', 'fi', 'pl', 'de', 'ja', 'ru', 'ar']

const tables = new Map(
  CODES.map((code) => [code, flatten(JSON.parse(readFileSync(join(here, code, 'translation.json'), 'utf8')))]),
)
const english = tables.get('en')!

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return entry.name === 'node_modules' || entry.name === 'harness' ? [] : sourceFiles(path)
    return /\.tsx?$/.test(entry.name) && !/\.(test|fixture)\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts')
      ? [path]
      : []
  })
}

interface TranslationCall {
  where: string
  key: string
  fallback: string | null
}

/** Every translation call with a literal key, and every literal text of the sources. */
function scanSources(): { calls: TranslationCall[]; literals: Set<string> } {
  const calls: TranslationCall[] = []
  const literals = new Set<string>()
  const files = ['foundation', 'editor', 'screens'].flatMap((dir) => sourceFiles(join(frontend, dir)))
  for (const file of files) {
    const text = readFileSync(file, 'utf8')
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS)
    const visit = (node: ts.Node): void => {
      if (ts.isStringLiteralLike(node)) literals.add(node.text)
      else if (ts.isTemplateHead(node) || ts.isTemplateMiddle(node) || ts.isTemplateTail(node)) literals.add(node.text)
      else if (ts.isJsxText(node)) {
        const shown = node.text.replace(/\s+/g, ' ').trim()
        if (shown) literals.add(shown)
      }
      if (ts.isCallExpression(node)) {
        const callee = node.expression
        const name = ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) ? callee.name.text : ''
        const [first, second] = node.arguments
        if (name === 't' && first && ts.isStringLiteralLike(first)) {
          let fallback: string | null = null
          if (second && ts.isStringLiteralLike(second)) fallback = second.text
          else if (second && ts.isObjectLiteralExpression(second)) {
            for (const property of second.properties) {
              if (
                ts.isPropertyAssignment(property) &&
                property.name.getText(source) === 'defaultValue' &&
                ts.isStringLiteralLike(property.initializer)
              )
                fallback = property.initializer.text
            }
          }
          const { line } = source.getLineAndCharacterOfPosition(node.getStart(source))
          calls.push({ where: `${relative(frontend, file)}:${line + 1}`, key: first.text, fallback })
        }
      }
      ts.forEachChild(node, visit)
    }
    visit(source)
  }
  return { calls, literals }
}

const { calls, literals } = scanSources()
const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort()

describe('the English table', () => {
  it('holds every listed text letter for letter', () => {
    const differing = Object.entries(ENGLISH_TABLE)
      .filter(([key, text]) => english.get(key) !== text)
      .map(([key, text]) => ({ key, expected: text, actual: english.get(key) }))
    expect(differing).toEqual([])
  })

  it('leaves out the keys that show their English default in every language', () => {
    const present = [...tables].flatMap(([code, table]) =>
      Object.keys(KEYS_IN_NO_TABLE).filter((key) => table.has(key)).map((key) => `${code}:${key}`),
    )
    expect(present).toEqual([])
  })

  it('every translated text carries only the placeholders of its English text', () => {
    const wrong: string[] = []
    for (const [code, table] of tables) {
      for (const [key, text] of table) {
        const allowed = new Set(placeholders(english.get(key.replace(/_(zero|one|two|few|many|other)$/, '')) ?? ''))
        if (placeholders(text).some((name) => !allowed.has(name))) wrong.push(`${code}:${key}`)
      }
    }
    expect(wrong).toEqual([])
  })
})

describe("the code's default texts", () => {
  it('finds the translation calls of the sources', () => {
    // A scanner that found nothing would let every check below pass.
    expect(calls.length).toBeGreaterThan(150)
    expect(calls.some((call) => call.key === 'printPreview.pdfPreview')).toBe(true)
  })

  it('match the English table, or the listed default where the two differ', () => {
    const differing = calls
      .filter((call) => call.fallback !== null)
      .map((call) => ({ ...call, expected: CODE_DEFAULTS[call.key] ?? KEYS_IN_NO_TABLE[call.key] ?? english.get(call.key) }))
      .filter((call) => call.expected !== undefined && call.expected !== call.fallback)
      .map(({ where, key, fallback, expected }) => ({ where, key, expected, actual: fallback }))
    expect(differing).toEqual([])
  })

  it('give a default for every key that no table holds', () => {
    const missing = calls.filter((call) => !english.has(call.key) && call.fallback === null).map((call) => `${call.where} ${call.key}`)
    expect(missing).toEqual([])
    const unused = Object.keys(KEYS_IN_NO_TABLE).filter((key) => !calls.some((call) => call.key === key))
    expect(unused).toEqual([])
  })

  it('hold every fixed text whole, and every piece of a composed text', () => {
    expect(FIXED_TEXTS.filter((text) => !literals.has(text))).toEqual([])
    const all = [...literals]
    expect(TEXT_PIECES.filter((piece) => !all.some((literal) => literal.includes(piece)))).toEqual([])
  })
})
