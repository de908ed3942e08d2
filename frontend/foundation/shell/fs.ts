// File-system service. Every path is checked by the shell against its scope (the application
// cache folder plus the files picked in dialogs). Bytes travel as JSON arrays of numbers.
// Wire form: "plugin:fs|<command>" with { path, ..., options }.

import { invoke, pluginCommand } from './invoke'
import type { BaseDirectory } from './path'

export interface FsOptions {
  /** Resolve a relative `path` against this base folder. */
  baseDir?: BaseDirectory
}

export interface WriteFileOptions extends FsOptions {
  append?: boolean
  create?: boolean
}

export interface RemoveOptions extends FsOptions {
  recursive?: boolean
}

export interface MkdirOptions extends FsOptions {
  recursive?: boolean
}

export interface DirEntry {
  name: string
  isFile: boolean
  isDirectory: boolean
  isSymlink: boolean
}

export interface FileInfo {
  isFile: boolean
  isDirectory: boolean
  isSymlink: boolean
  size: number
  mtime: number | null
}

function fs(command: string): string {
  return pluginCommand('fs', command)
}

/** Typed bytes go as they are (the bridge sends them apart from the JSON); anything else as a plain list. */
function bytesToArray(data: Uint8Array | ArrayLike<number>): Uint8Array | number[] {
  return data instanceof Uint8Array ? data : (Array.prototype.slice.call(data) as number[])
}

export function writeFile(path: string, data: Uint8Array | ArrayLike<number>, options: WriteFileOptions = {}): Promise<void> {
  return invoke<void>(fs('write_file'), { path, data: bytesToArray(data), options })
}

/**
 * A text given in parts with pictures between them: the file is parts[0], the standard Base64 of
 * pictures[0], parts[1], ... (one part more than pictures). The shell writes the Base64, so a
 * preset's photos cross as bytes, or not at all when the shell holds them already.
 */
export interface TextWithPictures {
  parts: string[]
  pictures: Uint8Array[]
}

export function writeTextFile(path: string, data: string | TextWithPictures, options: WriteFileOptions = {}): Promise<void> {
  return invoke<void>(fs('write_text_file'), { path, data, options })
}

export async function readFile(path: string, options: FsOptions = {}): Promise<Uint8Array> {
  const answer = await invoke<ArrayLike<number>>(fs('read_file'), { path, options })
  return Uint8Array.from(answer)
}

export function readTextFile(path: string, options: FsOptions = {}): Promise<string> {
  return invoke<string>(fs('read_text_file'), { path, options })
}

export function remove(path: string, options: RemoveOptions = {}): Promise<void> {
  return invoke<void>(fs('remove'), { path, options })
}

export function exists(path: string, options: FsOptions = {}): Promise<boolean> {
  return invoke<boolean>(fs('exists'), { path, options })
}

export function mkdir(path: string, options: MkdirOptions = {}): Promise<void> {
  return invoke<void>(fs('mkdir'), { path, options })
}

export function readDir(path: string, options: FsOptions = {}): Promise<DirEntry[]> {
  return invoke<DirEntry[]>(fs('read_dir'), { path, options })
}

export function rename(oldPath: string, newPath: string, options: { oldPathBaseDir?: BaseDirectory; newPathBaseDir?: BaseDirectory } = {}): Promise<void> {
  return invoke<void>(fs('rename'), { oldPath, newPath, options })
}

export function copyFile(fromPath: string, toPath: string, options: { fromPathBaseDir?: BaseDirectory; toPathBaseDir?: BaseDirectory } = {}): Promise<void> {
  return invoke<void>(fs('copy_file'), { fromPath, toPath, options })
}

export function stat(path: string, options: FsOptions = {}): Promise<FileInfo> {
  return invoke<FileInfo>(fs('stat'), { path, options })
}
