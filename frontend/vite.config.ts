import { defineConfig, type Plugin } from 'vitest/config'
import react from '@vitejs/plugin-react'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
// @ts-expect-error plain ES module without types
import { copyWebFonts } from './tools/fonts.mjs'

const here = fileURLToPath(new URL('.', import.meta.url))

function webFonts(): Plugin {
  return {
    name: 'pagemint-web-fonts',
    apply: 'build',
    writeBundle(options) {
      copyWebFonts(here, options.dir ?? `${here}dist`)
    },
  }
}

// The PDF renderer's standard font files (and their licences), served from the embedded assets
// under the path that screens/preview/pdfPage.ts hands the renderer.
function pdfStandardFonts(): Plugin {
  const source = join(here, 'node_modules', 'pdfjs-dist', 'standard_fonts')
  return {
    name: 'pagemint-pdf-standard-fonts',
    apply: 'build',
    generateBundle() {
      for (const name of readdirSync(source).sort()) {
        this.emitFile({ type: 'asset', fileName: `pdfjs/standard_fonts/${name}`, source: readFileSync(join(source, name)) })
      }
    },
  }
}

export default defineConfig({
  plugins: [react(), webFonts(), pdfStandardFonts()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    rolldownOptions: {
      output: {
        // The UI library in a chunk of its own, so the page can preload it beside the entry.
        codeSplitting: {
          groups: [{ name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ }],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    // Generous: suites run in parallel, and CI machines may have only two cores.
    testTimeout: 30000,
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**', 'e2e/**'],
  },
})
