export * from './base64'
export * from './preset'
export * from './builtin'
export * from './read'
