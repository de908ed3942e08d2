// Path service. Base folders are named by text ("AppCache" is the print preview's).
// Wire form: "plugin:path|<command>".

import { invoke, pluginCommand } from './invoke'

export type BaseDirectory =
  | 'AppCache'
  | 'AppConfig'
  | 'AppData'
  | 'AppLocalData'
  | 'AppLog'
  | 'Cache'
  | 'Config'
  | 'Data'
  | 'Desktop'
  | 'Document'
  | 'Download'
  | 'Home'
  | 'Picture'
  | 'Temp'

/** The absolute path of a base folder, with `path` joined below it when given. */
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  const args: Record<string, unknown> = { directory }
  if (path !== undefined) args.path = path
  return invoke<string>(pluginCommand('path', 'resolve_directory'), args)
}

export function appCacheDir(): Promise<string> {
  return resolveDirectory('AppCache')
}

export function tempDir(): Promise<string> {
  return resolveDirectory('Temp')
}

export function join(...paths: string[]): Promise<string> {
  return invoke<string>(pluginCommand('path', 'join'), { paths })
}

export function normalize(path: string): Promise<string> {
  return invoke<string>(pluginCommand('path', 'normalize'), { path })
}

export function resolve(...paths: string[]): Promise<string> {
  return invoke<string>(pluginCommand('path', 'resolve'), { paths })
}

export function dirname(path: string): Promise<string> {
  return invoke<string>(pluginCommand('path', 'dirname'), { path })
}

export function basename(path: string, ext?: string): Promise<string> {
  const args: Record<string, unknown> = { path }
  if (ext !== undefined) args.ext = ext
  return invoke<string>(pluginCommand('path', 'basename'), args)
}

export function extname(path: string): Promise<string> {
  return invoke<string>(pluginCommand('path', 'extname'), { path })
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>(pluginCommand('path', 'is_absolute'), { path })
}
