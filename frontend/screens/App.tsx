// The application root. The editor and its screens mount here.

import { useTranslation } from 'react-i18next'
import '../foundation/i18n/config'
import './App.css'

export default function App() {
  const { t } = useTranslation()
  return (
    <div className="app" id="app-root" data-testid="app-root">
      <header className="app-header">
        <h1 className="app-title">{t('header.appTitle', { defaultValue: 'Pagemint' })}</h1>
      </header>
      <main className="app-main">
        <p className="app-tagline">{t('startScreen.tagline')}</p>
      </main>
    </div>
  )
}
