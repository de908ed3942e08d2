// Globals that our desktop shell injects, and the diagnosis records the page writes.

export type ShellInvoke = (cmd: string, args?: Record<string, unknown>, options?: unknown) => Promise<unknown>

export interface IPCStatusAttempt {
  attempt: number
  timestamp: number
  result: 'success' | 'error'
  message?: string
}

export interface IPCStatus {
  startedAt: number
  lastUpdate: number
  ready: boolean
  attempts: IPCStatusAttempt[]
  lastError?: string
}

declare global {
  interface Window {
    __DESKHOST__?: unknown
    __DESKHOST_IPC__?: unknown
    __DESKHOST_INTERNALS__?: { invoke?: unknown } & Record<string, unknown>
    __DESKHOST_METADATA__?: unknown
    __PGMNT_IPC_STATUS__?: IPCStatus
    __PGMNT_APP_RENDERED__?: boolean
    /** Set by automated test pages only: the intro neither skips for the hardware nor for lag. */
    __PGMNT_INTRO_STEADY__?: boolean
  }
}
