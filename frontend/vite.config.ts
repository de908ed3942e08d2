import { defineConfig, type Plugin } from 'vitest/config'
import react from '@vitejs/plugin-react'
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

export default defineConfig({
  plugins: [react(), webFonts()],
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
