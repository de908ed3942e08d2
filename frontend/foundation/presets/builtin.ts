import { deserializeTemplate, PRESET_VERSION, type DeserializedTemplate, type TemplatePreset } from './preset'

const loadedAt = new Date().toISOString()

const preset = (template: TemplatePreset['template'], description: string): TemplatePreset => ({
  version: PRESET_VERSION,
  template,
  metadata: { created: loadedAt, description },
})

export const templatePresets: Readonly<Record<string, TemplatePreset>> = Object.freeze({
  basic: preset(
    { lineSpacing: 10, margins: { top: 20, bottom: 20, left: 20, right: 20 } },
    'Basic template with standard margins and line spacing',
  ),
  compact: preset(
    { lineSpacing: 8, margins: { top: 15, bottom: 15, left: 15, right: 15 } },
    'Compact template with tighter spacing and smaller margins',
  ),
  spacious: preset(
    {
      lineSpacing: 15,
      margins: { top: 30, bottom: 30, left: 25, right: 25 },
      textElements: [
        { text: 'Contact Information', font: 'HelveticaBold', font_size: 14, color: [0, 0, 0], position: { x: 10, y: 10 } },
      ],
    },
    'Spacious template with wider margins and larger line spacing, includes sample text',
  ),
})

const isBuiltin = (name: string): boolean => Object.prototype.hasOwnProperty.call(templatePresets, name)

/** A built-in preset through the same checks and id generation as a file. */
export function loadBuiltinPreset(name: string): DeserializedTemplate {
  if (!isBuiltin(name)) throw new Error(`Preset "${name}" not found`)
  // A deep copy, so that the editor never holds the built-in objects themselves.
  return deserializeTemplate(structuredClone(templatePresets[name]))
}

export function getBuiltinPresetNames(): string[] {
  return Object.keys(templatePresets)
}

export function getPresetMetadata(name: string): Record<string, string> | undefined {
  return isBuiltin(name) ? (templatePresets[name]?.metadata ?? undefined) : undefined
}
