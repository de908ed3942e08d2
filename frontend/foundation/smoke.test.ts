import { describe, expect, it } from 'vitest'
describe('environment', () => {
  it('runs in jsdom', () => {
    expect(typeof document.createElement).toBe('function')
  })
})
