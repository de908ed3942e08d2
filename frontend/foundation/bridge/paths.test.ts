import { describe, expect, it, vi } from 'vitest'
import { validateFilePath } from './paths'
import { randomUUID } from './uuid'

const LIST = 'The following characters are not allowed: < > : " | ? *'
const PORTABLE = `File path contains illegal characters. This app restricts some characters to keep files portable across Windows/macOS/Linux. ${LIST}`
const WINDOWS = `File path contains illegal characters. Windows does not allow some characters in file paths. ${LIST}`
const TRAVERSAL = 'Directory traversal detected. Path contains invalid characters.'

describe('validateFilePath', () => {
  it.each`
    case                                  | path                                   | error
    ${'empty'}                            | ${''}                                  | ${'File path is required'}
    ${'extended path'}                    | ${'\\\\?\\C:\\out.pdf'}                | ${'Windows extended/device paths (e.g., \\\\?\\C:\\...) are not supported. Please choose a shorter/standard path.'}
    ${'device path, percent-encoded'}     | ${'%5C%5C.%5Cpipe'}                    | ${'Windows extended/device paths (e.g., \\\\?\\C:\\...) are not supported. Please choose a shorter/standard path.'}
    ${'drive and backslashes'}            | ${'C:\\Users\\me\\letter.pdf'}         | ${null}
    ${'lower-case drive, slashes'}        | ${'d:/out/letter.pdf'}                 | ${null}
    ${'network share'}                    | ${'\\\\server\\share\\a.pdf'}          | ${null}
    ${'absolute with slashes'}            | ${'/home/me/Documents/letter.pdf'}     | ${null}
    ${'relative with a backslash'}        | ${'docs\\letter.pdf'}                  | ${PORTABLE}
    ${'dot-dot segment'}                  | ${'/home/me/../root/a.pdf'}            | ${TRAVERSAL}
    ${'dot-dot with backslashes'}         | ${'C:\\Users\\..\\Windows\\a.pdf'}     | ${TRAVERSAL}
    ${'dots inside a name'}               | ${'/home/me/a..b.pdf'}                 | ${null}
    ${'question mark after a drive'}      | ${'C:\\docs\\what?.pdf'}               | ${WINDOWS}
    ${'colon in a portable path'}         | ${'/home/me/a:b.pdf'}                  | ${PORTABLE}
    ${'control character'}                | ${'/home/me/a\u0007.pdf'}              | ${'File path contains illegal characters (control characters are not supported).'}
    ${'encoded control character'}        | ${'/home/me/a%0A.pdf'}                 | ${'File path contains illegal characters (control characters are not supported).'}
    ${'encoded slash'}                    | ${'/home/me/a%2Fb.pdf'}                | ${TRAVERSAL}
    ${'encoded dots, mixed case'}         | ${'/home/me/x%2E%2eb.pdf'}             | ${TRAVERSAL}
    ${'stray percent sign'}               | ${'/home/me/100%.pdf'}                 | ${null}
    ${'4096 characters'}                  | ${'/' + 'a'.repeat(4095)}              | ${null}
    ${'4097 characters'}                  | ${'/' + 'a'.repeat(4096)}              | ${'File path is invalid (empty or too long)'}
  `('$case', ({ path, error }) => {
    expect(validateFilePath(path)).toEqual({ isValid: error === null, error })
  })
})

describe('randomUUID', () => {
  const V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/
  it.each`
    source
    ${'platform generator'}
    ${'random bytes'}
    ${'plain random numbers'}
  `('makes a version-4 UUID from $source', ({ source }) => {
    if (source === 'random bytes') {
      vi.stubGlobal('crypto', { getRandomValues: (b: Uint8Array) => b.fill(0xff) })
    } else if (source === 'plain random numbers') {
      vi.stubGlobal('crypto', undefined)
      vi.spyOn(Math, 'random').mockReturnValue(0)
    }
    const id = randomUUID()
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
    expect(id).toMatch(V4)
    if (source === 'random bytes') expect(id).toBe('ffffffff-ffff-4fff-bfff-ffffffffffff')
    if (source === 'plain random numbers') expect(id).toBe('00000000-0000-4000-8000-000000000000')
  })
})
