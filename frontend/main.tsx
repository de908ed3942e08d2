import './foundation/tokens/tokens.css'
import './foundation/tokens/base.css'
import { start } from './foundation/bootstrap/entry'
import { prepareStartupAudio } from './screens/startup/AudioContext'

// The application module loads lazily so a failed chunk still leaves the fallback page.
void start(() => import('./screens/App'))
// The start-up sound loads while the application's module is on its way, so that its first
// bytes and the audio output are ready when the splash shows; only after the window's first
// frame, which it would otherwise hold up. A failure leaves it to the splash's first mount.
requestAnimationFrame(() =>
  setTimeout(() => {
    try {
      prepareStartupAudio()
    } catch (error) {
      console.debug('[AudioContext] Early start-up sound set-up failed:', error)
    }
  }, 0),
)
