// Concurrency limits from the build configuration (the shipped build sets neither name).

const DEFAULT_MAX_CONCURRENCY = 20
const DEFAULT_PDF_GENERATIONS = 3

/** The configured text for a name: the process environment first, then build-time values. */
export function parseEnvNumber(name: string): string | undefined {
  const proc = (globalThis as { process?: { env?: Record<string, string | undefined> } }).process
  const fromProcess = proc?.env?.[name]
  if (fromProcess !== undefined) return fromProcess
  const buildEnv = (import.meta as { env?: Record<string, unknown> }).env
  const fromBuild = buildEnv?.[name] ?? buildEnv?.[`VITE_${name}`]
  return typeof fromBuild === 'string' ? fromBuild : undefined
}

/** A base-10 integer above 0, else the default. */
export function parsePositiveInt(value: string | undefined, fallback: number): number {
  if (value === undefined || value === '') return fallback
  const parsed = Number.parseInt(value, 10)
  if (!Number.isFinite(parsed) || parsed <= 0) return fallback
  return parsed
}

export function capAtMax(value: number, max: number): number {
  return Math.min(value, max)
}

export function resolveConcurrencyLimits(lookup: (name: string) => string | undefined = parseEnvNumber): {
  maxConcurrency: number
  maxConcurrentPdfGenerations: number
} {
  const maxConcurrency = parsePositiveInt(lookup('MAX_ALLOWED_CONCURRENCY'), DEFAULT_MAX_CONCURRENCY)
  const wanted = parsePositiveInt(lookup('MAX_CONCURRENT_PDF_GENERATIONS'), DEFAULT_PDF_GENERATIONS)
  const capped = capAtMax(wanted, maxConcurrency)
  if (capped !== wanted) {
    console.warn(
      `MAX_CONCURRENT_PDF_GENERATIONS value ${wanted} exceeds maximum of ${maxConcurrency}, capping at ${capped}`,
    )
  }
  return { maxConcurrency, maxConcurrentPdfGenerations: capped }
}

const limits = resolveConcurrencyLimits()
export const MAX_CONCURRENCY_CONFIG = limits.maxConcurrency
export const MAX_CONCURRENT_PDF_GENERATIONS_CONFIG = limits.maxConcurrentPdfGenerations
