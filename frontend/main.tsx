import './foundation/tokens/tokens.css'
import './foundation/tokens/base.css'
import { start } from './foundation/bootstrap/entry'

// The application module loads lazily so a failed chunk still leaves the fallback page.
void start(() => import('./screens/App'))
