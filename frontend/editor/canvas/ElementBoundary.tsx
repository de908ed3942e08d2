// Keeps a fault in one element's drawing or panel from reaching the application's own boundary,
// which would replace the whole window (and with it the design) by its recovery panel. The
// faulty part is left out until what it shows changes.

import { Component, type ErrorInfo, type ReactNode } from 'react'
import { logError } from '../../foundation/logger'

interface Props {
  /** What the part shows; a new value tries the part again. */
  resetKey: unknown
  /** Named in the log. */
  name: string
  fallback?: ReactNode
  children?: ReactNode
}

interface State {
  failedFor: unknown
  failed: boolean
}

export class ElementBoundary extends Component<Props, State> {
  override state: State = { failedFor: undefined, failed: false }

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true }
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (state.failed && state.failedFor !== undefined && !Object.is(props.resetKey, state.failedFor)) {
      return { failed: false, failedFor: undefined }
    }
    return null
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    this.setState({ failedFor: this.props.resetKey })
    logError({
      message: `${this.props.name} failed to render`,
      error,
      context: { componentStack: info.componentStack ?? '' },
    })
  }

  override render(): ReactNode {
    return this.state.failed ? (this.props.fallback ?? null) : this.props.children
  }
}
