// Native file dialogs. Both answer null when the user closes the dialog without a choice.
// Wire form: "plugin:dialog|<command>" with { options }.

import { invoke, pluginCommand } from './invoke'

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface SaveDialogOptions {
  title?: string
  filters?: DialogFilter[]
  /** Suggested file name, or a full path to start in. */
  defaultPath?: string
}

export interface OpenDialogOptions {
  title?: string
  filters?: DialogFilter[]
  defaultPath?: string
  multiple?: boolean
  directory?: boolean
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>(pluginCommand('dialog', 'save'), { options })
}

export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>(pluginCommand('dialog', 'open'), { options })
}

export interface MessageDialogOptions {
  title?: string
  kind?: 'info' | 'warning' | 'error'
}

export function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  return invoke<void>(pluginCommand('dialog', 'message'), { message: text, ...options })
}

export function ask(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>(pluginCommand('dialog', 'ask'), { message: text, ...options })
}

export function confirm(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke<boolean>(pluginCommand('dialog', 'confirm'), { message: text, ...options })
}
