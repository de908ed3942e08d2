export const PREVIEW_DEBOUNCE_MS = 400
export const PREVIEW_GENERATION_TIMEOUT_MS = 30000
export const TEMP_FILE_CLEANUP_DELAY_MS = 120000
export const TEMP_FILE_PREFIX = 'print-preview-'
export const POPUP_PRINT_DELAY_MS = 250
/** How long the shell's entry point must stay callable before a preview asks for a PDF. */
export const PREVIEW_IPC_WAIT_MS = 5000
export const PREVIEW_IPC_STABILITY_MS = 150
