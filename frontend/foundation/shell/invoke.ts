// Core of the shell's script interface: every native command and service call goes through
// this `invoke`. It resolves with the command's JSON answer and rejects with the command's
// error sentence (a string), exactly as the shell delivers them.

import { findShellInvoke } from '../readiness'

export type InvokeArgs = Record<string, unknown>

export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}, options?: unknown): Promise<T> {
  const entry = findShellInvoke()
  if (!entry) {
    return Promise.reject(new Error('__DESKHOST_IPC__ is not available: invoke is not a function'))
  }
  return entry(cmd, args, options) as Promise<T>
}

/** The full name of a shell service command, as the shell's access list spells it. */
export function pluginCommand(service: string, command: string): string {
  return `plugin:${service}|${command}`
}
