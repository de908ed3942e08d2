export { ConfirmationDialog, type ConfirmationDialogProps, type ConfirmationVariant } from './ConfirmationDialog'
export { AboutDialog, ABOUT_DONATION_URL, type AboutDialogProps } from './AboutDialog'
export { useKeyboardShortcuts, type KeyboardShortcutsInput } from './useKeyboardShortcuts'
export { AppDialogs, type AppDialogsProps } from './AppDialogs'
