// Names the characters of a text that no font can print, so the user knows before exporting that
// the paper (and the canvas, which shows what prints) leaves them out.
import { useTranslation } from 'react-i18next'
import { unprintableCharacters } from '../canvas/printable'

export function UnprintableNote({ text }: { text: string }) {
  const { t } = useTranslation()
  const missing = unprintableCharacters(text)
  if (missing.length === 0) return null
  return (
    <div className="info-message unprintable-note" role="status">
      {t('printCoverage.unprintable', { chars: missing.join(' ') })}
    </div>
  )
}
