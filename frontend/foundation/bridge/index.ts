export * from './errors'
export * from './semaphore'
export * from './uuid'
export * from './paths'
export {
  getInvoke,
  getSaveDialog,
  getOpenDialog,
  getWriteTextFile,
  getReadTextFile,
  getWriteBinaryFile,
  invoke,
  save,
  open,
  writeTextFile,
  readTextFile,
  writeBinaryFile,
  showSaveDialog,
  showOpenDialog,
} from './loaders'
export type { FileFilter, InvokeFn } from './loaders'
export * from './pdf'
export * from './qr'
export * from './templates'
export { handOverDesignBytes } from './handOver'
