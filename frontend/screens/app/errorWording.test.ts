import { describe, expect, it } from 'vitest'
import { enhanceErrorMessage, formatErrorMessage } from './errorWording'

describe('enhanceErrorMessage', () => {
  it.each([
    [
      'a failed write mentioning a permission',
      'Failed to save PDF: file write failed: permission denied',
      'File access was denied. The file may be open in another program or you may not have permission.',
      "Close the file if it's open elsewhere, or try saving to a different location where you have write permissions.",
    ],
    [
      'an invalid file path with illegal characters',
      'Invalid file path: contains illegal characters',
      'The file path contains invalid characters. Please choose a different location or rename the file.',
      'Try saving to a different folder or use a simpler filename without special characters.',
    ],
    [
      'the export time-out',
      'Failed to export PDF: PDF generation timed out after 60 seconds',
      'PDF generation took too long. This may happen with very large templates or complex layouts.',
      'Try reducing the number of elements, simplifying the template, or breaking it into smaller parts.',
    ],
    [
      'an image whose file size exceeds a limit',
      'Image file   size exceeds 5 MB',
      'The image file is too large to process efficiently.',
      'Try resizing or compressing the image before adding it to the template.',
    ],
    [
      'a corrupted preset',
      'Failed to load template: Invalid template preset file format',
      'The template file appears to be invalid or corrupted.',
      'Try loading a different template file, or create a new template and add your elements again.',
    ],
    [
      'an export before the desktop shell is ready',
      'Failed to export PDF: Deskhost API is not available. This feature requires running the application in a Deskhost environment.',
      'The application is still starting and cannot do this yet.',
      'Wait a moment, then try again.',
    ],
    [
      'a failed network request',
      'Failed to fetch the page',
      'A network or API request failed. This may be a temporary issue.',
      'Check your internet connection and try again. If the problem persists, the service may be temporarily unavailable.',
    ],
    [
      'a generic time-out',
      'The operation timed out',
      'The operation took too long to complete.',
      "Try again, or simplify your template if it's very complex.",
    ],
  ])('words %s', (_name, message, suggestion, action) => {
    expect(enhanceErrorMessage(new Error(message))).toEqual({ message, suggestion, action })
  })

  it.each([
    ['an invalid file path without the inner words', 'invalid file path'],
    ['a text with no keyword', 'Something odd happened'],
    ['an image word inside a longer word for the size phrase', 'imagesize limit'],
  ])('leaves %s unchanged', (_name, message) => {
    expect(enhanceErrorMessage(new Error(message))).toEqual({ message })
    expect(formatErrorMessage(enhanceErrorMessage(message))).toBe(message)
  })

  it('formats a rule without an action as the message, a blank line and the suggestion', () => {
    const enhanced = enhanceErrorMessage(new Error('QR data length exceeds capacity'))
    expect(formatErrorMessage(enhanced)).toBe(
      'QR data length exceeds capacity\n\nThe QR code data is too long for the selected error correction level.',
    )
  })

  it('formats a full rule on three paragraphs', () => {
    expect(formatErrorMessage({ message: 'm', suggestion: 's', action: 'a' })).toBe('m\n\ns\n\na')
  })
})
