import './foundation/tokens/tokens.css'
import './foundation/tokens/base.css'
import { start } from './foundation/bootstrap/entry'

void start()
