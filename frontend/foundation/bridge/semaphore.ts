import { MAX_CONCURRENT_PDF_GENERATIONS } from '../model/constants'

interface Waiter {
  grant: () => void
}

/**
 * Counting semaphore; waiters are served in order of arrival. A waiter whose signal aborts
 * leaves the queue, so a request that was given up never takes a permit.
 */
export class PDFGenerationSemaphore {
  readonly maxConcurrent: number
  private activeCount = 0
  private readonly queue: Waiter[] = []

  constructor(maxConcurrent: number) {
    if (typeof maxConcurrent !== 'number') {
      throw new TypeError(`maxConcurrent must be a number, got ${typeof maxConcurrent}`)
    }
    if (!Number.isFinite(maxConcurrent)) {
      throw new RangeError(`maxConcurrent must be a finite number, got ${maxConcurrent}`)
    }
    if (!Number.isInteger(maxConcurrent) || maxConcurrent <= 0) {
      throw new RangeError(`maxConcurrent must be a positive integer (> 0), got ${maxConcurrent}`)
    }
    this.maxConcurrent = maxConcurrent
  }

  /** Resolves once a permit is held; rejects with the signal's reason if it aborts first. */
  acquire(signal?: AbortSignal): Promise<void> {
    if (signal?.aborted) return Promise.reject(signal.reason)
    if (this.activeCount < this.maxConcurrent) {
      this.activeCount++
      return Promise.resolve()
    }
    return new Promise<void>((resolve, reject) => {
      const onAbort = (): void => {
        const index = this.queue.indexOf(waiter)
        if (index >= 0) this.queue.splice(index, 1)
        reject(signal?.reason)
      }
      const waiter: Waiter = {
        grant: () => {
          signal?.removeEventListener('abort', onAbort)
          resolve()
        },
      }
      this.queue.push(waiter)
      signal?.addEventListener('abort', onAbort, { once: true })
    })
  }

  release(): void {
    if (this.activeCount <= 0) return
    this.activeCount--
    const next = this.queue.shift()
    if (next) {
      this.activeCount++
      next.grant()
    }
  }

  getActiveCount(): number {
    return this.activeCount
  }

  getQueueLength(): number {
    return this.queue.length
  }
}

export const pdfGenerationSemaphore = new PDFGenerationSemaphore(MAX_CONCURRENT_PDF_GENERATIONS)
