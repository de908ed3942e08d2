import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import * as dialog from './dialog'
import * as fs from './fs'
import * as os from './os'
import * as path from './path'
import * as shellOpen from './shellOpen'
import { invoke } from './invoke'

const entry = vi.fn()

beforeEach(() => {
  entry.mockReset()
  entry.mockResolvedValue(null)
  window.__DESKHOST_INTERNALS__ = { invoke: entry }
})
afterEach(() => delete window.__DESKHOST_INTERNALS__)

// The wire forms the native services read: these names and shapes are a contract.
describe('service wrappers', () => {
  it.each`
    name                     | call                                                                                   | cmd                                | args
    ${'save dialog'}         | ${() => dialog.save({ filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath: 'template.pdf' })} | ${'plugin:dialog|save'} | ${{ options: { filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath: 'template.pdf' } }}
    ${'open dialog'}         | ${() => dialog.open({ multiple: false })}                                              | ${'plugin:dialog|open'}            | ${{ options: { multiple: false } }}
    ${'binary write'}        | ${() => fs.writeFile('/tmp/a.pdf', new Uint8Array([37, 80, 68, 70]))}                   | ${'plugin:fs|write_file'}          | ${{ path: '/tmp/a.pdf', data: new Uint8Array([37, 80, 68, 70]), options: {} }}
    ${'text write'}          | ${() => fs.writeTextFile('/tmp/p.json', '{"a":1}')}                                    | ${'plugin:fs|write_text_file'}     | ${{ path: '/tmp/p.json', data: '{"a":1}', options: {} }}
    ${'text read'}           | ${() => fs.readTextFile('/tmp/p.json')}                                                | ${'plugin:fs|read_text_file'}      | ${{ path: '/tmp/p.json', options: {} }}
    ${'remove in the cache'} | ${() => fs.remove('print-preview-1.pdf', { baseDir: 'AppCache' })}                     | ${'plugin:fs|remove'}              | ${{ path: 'print-preview-1.pdf', options: { baseDir: 'AppCache' } }}
    ${'rename'}              | ${() => fs.rename('a', 'b', { oldPathBaseDir: 'AppCache' })}                           | ${'plugin:fs|rename'}              | ${{ oldPath: 'a', newPath: 'b', options: { oldPathBaseDir: 'AppCache' } }}
    ${'cache folder'}        | ${() => path.appCacheDir()}                                                            | ${'plugin:path|resolve_directory'} | ${{ directory: 'AppCache' }}
    ${'join'}                | ${() => path.join('/a', 'b.pdf')}                                                      | ${'plugin:path|join'}              | ${{ paths: ['/a', 'b.pdf'] }}
    ${'platform'}            | ${() => os.platform()}                                                                 | ${'plugin:os|platform'}            | ${{}}
    ${'architecture'}        | ${() => os.arch()}                                                                     | ${'plugin:os|arch'}                | ${{}}
    ${'open a file'}         | ${() => shellOpen.open('/home/u/.cache/x.pdf')}                                        | ${'plugin:shell-open|open'}        | ${{ path: '/home/u/.cache/x.pdf' }}
  `('$name sends $cmd', async ({ call, cmd, args }) => {
    await call()
    expect(entry).toHaveBeenCalledWith(cmd, args, undefined)
  })

  it('reads a binary file back into bytes', async () => {
    entry.mockResolvedValue([1, 2, 255])
    await expect(fs.readFile('/tmp/x')).resolves.toEqual(new Uint8Array([1, 2, 255]))
  })

  it('passes a refusal through unchanged', async () => {
    entry.mockRejectedValue('forbidden path: /etc/passwd')
    await expect(fs.readTextFile('/etc/passwd')).rejects.toBe('forbidden path: /etc/passwd')
  })

  it('rejects without an entry point, in words the bridge recognises', async () => {
    delete window.__DESKHOST_INTERNALS__
    await expect(invoke('generate_pdf')).rejects.toThrow('invoke is not a function')
  })
})
