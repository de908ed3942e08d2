import { describe, expect, it } from 'vitest'
import { joinPath } from './joinPath'

describe('joinPath', () => {
  it.each([
    { name: 'drive folder in backslashes', parts: ['C:\\Users\\ann\\AppData\\Local\\app', 'print-preview-1.pdf'], out: 'C:\\Users\\ann\\AppData\\Local\\app\\print-preview-1.pdf' },
    { name: 'drive folder with a trailing backslash', parts: ['C:\\cache\\', 'a.pdf'], out: 'C:\\cache\\a.pdf' },
    { name: 'drive folder in forward slashes', parts: ['D:/cache/app/', '/a.pdf'], out: 'D:\\cache\\app\\a.pdf' },
    { name: 'drive root alone', parts: ['C:\\', 'a.pdf'], out: 'C:\\a.pdf' },
    { name: 'UNC share', parts: ['\\\\server\\share\\cache', 'a.pdf'], out: '\\\\server\\share\\cache\\a.pdf' },
    { name: 'POSIX folder ending in a slash', parts: ['/home/ann/.cache/app/', 'a.pdf'], out: '/home/ann/.cache/app/a.pdf' },
    { name: 'POSIX root', parts: ['/', 'tmp', 'a.pdf'], out: '/tmp/a.pdf' },
    { name: 'empty parts dropped', parts: ['', '/var/cache', '', 'x/', 'a.pdf'], out: '/var/cache/x/a.pdf' },
    { name: 'relative start', parts: ['cache', 'sub/', 'a.pdf'], out: 'cache/sub/a.pdf' },
    { name: 'only empty parts', parts: ['', ''], out: '' },
    { name: 'no parts', parts: [], out: '' },
  ])('$name', ({ parts, out }) => {
    expect(joinPath(...parts)).toBe(out)
  })
})
