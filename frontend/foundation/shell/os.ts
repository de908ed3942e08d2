// Operating-system information. Wire form: "plugin:os|<command>" with no arguments.

import { invoke, pluginCommand } from './invoke'

/** "linux", "macos", "windows", ... */
export function platform(): Promise<string> {
  return invoke<string>(pluginCommand('os', 'platform'))
}

/** "x86_64", "aarch64", "arm", ... */
export function arch(): Promise<string> {
  return invoke<string>(pluginCommand('os', 'arch'))
}

export function family(): Promise<string> {
  return invoke<string>(pluginCommand('os', 'family'))
}

export function type(): Promise<string> {
  return invoke<string>(pluginCommand('os', 'os_type'))
}

export function version(): Promise<string> {
  return invoke<string>(pluginCommand('os', 'version'))
}

export function locale(): Promise<string | null> {
  return invoke<string | null>(pluginCommand('os', 'locale'))
}

export function exeExtension(): Promise<string> {
  return invoke<string>(pluginCommand('os', 'exe_extension'))
}
