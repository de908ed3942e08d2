import { Component, type ErrorInfo, type ReactNode } from 'react'
import { logError } from '../logger'

interface Props {
  children?: ReactNode
}

interface State {
  hasError: boolean
  error: Error | null
  errorInfo: string | null
}

/** How many faults the boundary has caught; the design store outlives the tree they took down. */
export const boundaryFaults = { count: 0 }

/** Shows a recovery panel instead of a blank page when a component below fails to render. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { hasError: false, error: null, errorInfo: null }

  static getDerivedStateFromError(error: Error): Partial<State> {
    boundaryFaults.count++
    return { hasError: true, error, errorInfo: null }
  }

  override componentDidCatch(error: Error, info: ErrorInfo): void {
    const componentStack = info.componentStack ?? ''
    logError({
      message: 'ErrorBoundary caught an error',
      error,
      context: { componentStack, errorName: error?.name, errorMessage: error?.message },
      stack: componentStack,
    })
    this.setState({ errorInfo: componentStack })
  }

  private readonly reset = () => {
    this.setState({ hasError: false, error: null, errorInfo: null })
  }

  private readonly reload = () => {
    window.location.reload()
  }

  override render(): ReactNode {
    if (!this.state.hasError) return this.props.children
    return (
      <div className="error-boundary" role="alert">
        <div className="error-boundary-content">
          <h2>Something went wrong</h2>
          <p>
            The application encountered an unexpected error. You can try to recover by resetting the error state or
            reloading the page.
          </p>
          <div className="error-actions">
            <button
              type="button"
              className="error-button reset-button"
              aria-label="Reset error and try again"
              onClick={this.reset}
            >
              Try Again
            </button>
            <button
              type="button"
              className="error-button reload-button"
              aria-label="Reload the application"
              onClick={this.reload}
            >
              Reload Page
            </button>
          </div>
        </div>
      </div>
    )
  }
}
