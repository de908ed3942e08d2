// A scripted desktop shell for the preview's tests: records every command and answers the path,
// file and open services; `generate_pdf` is answered by the test through the bridge mock.

import { vi } from 'vitest'

export interface ShellCall {
  cmd: string
  args: Record<string, unknown>
}

export interface TestShell {
  calls: ShellCall[]
  files: Set<string>
  failOpen: string | null
  commands: (name: string) => ShellCall[]
  uninstall: () => void
}

export const CACHE_DIR = '/home/ann/.cache/pagemint'

export function installShell(): TestShell {
  const shell: TestShell = {
    calls: [],
    files: new Set(),
    failOpen: null,
    commands: (name) => shell.calls.filter((call) => call.cmd === name),
    uninstall: () => {
      delete window.__DESKHOST__
      delete window.__DESKHOST_INTERNALS__
    },
  }
  const invoke = vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    shell.calls.push({ cmd, args })
    switch (cmd) {
      case 'plugin:path|resolve_directory':
        return CACHE_DIR
      case 'plugin:fs|write_file':
        shell.files.add(`${CACHE_DIR}/${String(args.path)}`)
        return null
      case 'plugin:fs|remove':
        shell.files.delete(String(args.path))
        return null
      case 'plugin:shell-open|open':
        if (shell.failOpen !== null) throw shell.failOpen
        return null
      default:
        return null
    }
  })
  window.__DESKHOST__ = {}
  window.__DESKHOST_INTERNALS__ = { invoke }
  return shell
}
