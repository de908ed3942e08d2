// Opens a file with its default application, or an address in the system browser. The shell
// checks every target against its fixed pattern. Wire form: "plugin:shell-open|open" { path }.

import { invoke, pluginCommand } from './invoke'

export function open(path: string): Promise<void> {
  return invoke<void>(pluginCommand('shell-open', 'open'), { path })
}
