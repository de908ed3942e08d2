// The seam for a start-up status display. Reports are dropped: nothing shows them yet.

export interface StatusReporter {
  log(message: string, data?: unknown): void
  status(line: string): void
  markComplete(message: string, delayMs?: number): void
}

export function createStatusReporter(): StatusReporter {
  return {
    log() {},
    status() {},
    markComplete() {},
  }
}
