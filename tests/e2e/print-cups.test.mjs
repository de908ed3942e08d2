// Printing through a real CUPS server that this test starts (its own configuration folder, a free
// port, stopped at the end), with two file-backed queues: one that takes PDF and writes PDF, and
// a PostScript printer (the PDF printer driver's own PPD), whose PostScript the test turns into
// PDF with Ghostscript as that driver's backend does. The automation build answers the print
// dialog through its seam with the queue to use. The page posts the very PDF that generate_pdf
// made; the queue must get that document, not a redrawing of it.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { eventually, launch, patient } from './driver.mjs';
import { images, isA4, pageCount, pageSize, sameRules, text } from './print-pages.mjs';

const CUPSD = ['/usr/sbin/cupsd', '/usr/local/sbin/cupsd'].find((p) => existsSync(p));
const PS_PPD = '/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd';
const tools = ['lpadmin', 'lpstat', 'ps2pdf'].every((t) => {
  try {
    execFileSync('sh', ['-c', `command -v ${t}`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
});
const missing = !CUPSD || !tools || !existsSync(PS_PPD) ? 'cups, printer-driver-cups-pdf or ghostscript is not installed' : null;

const work = mkdtempSync(path.join(os.tmpdir(), 'pagemint-cups-'));
const answers = path.join(work, 'answers');
const out = path.join(work, 'out');
const server = path.join(work, 'server');
let cupsd;
let cupsServer;
let app;

/** A port nobody listens on now. */
const freePort = () =>
  new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

const cups = (tool, args) =>
  execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, CUPS_SERVER: cupsServer } });

// A PDF printer: the queue's filters take PDF and hand PDF on, written to a file.
const PDF_PPD = `*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PMPDF.PPD"
*Manufacturer: "Pagemint tests"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
`;

before(async () => {
  if (missing) return;
  for (const d of ['spool', 'cache', 'state', 'log', 'tmp']) mkdirSync(path.join(server, d), { recursive: true });
  mkdirSync(out);
  // Run as root, the scheduler starts its filters as its own unprivileged user, who must reach
  // the queues' PPD files and write its own temporary files.
  for (const d of [work, server]) chmodSync(d, 0o755);
  chmodSync(path.join(server, 'tmp'), 0o1777);
  const port = await freePort();
  cupsServer = `127.0.0.1:${port}`;
  writeFileSync(
    path.join(server, 'cupsd.conf'),
    `Listen 127.0.0.1:${port}
LogLevel debug
Browsing No
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
`,
  );
  const at = (d) => path.join(server, d);
  writeFileSync(
    at('cups-files.conf'),
    `ServerRoot ${server}
RequestRoot ${at('spool')}
CacheDir ${at('cache')}
StateDir ${at('state')}
TempDir ${at('tmp')}
ErrorLog ${at('log/error_log')}
AccessLog ${at('log/access_log')}
PageLog ${at('log/page_log')}
Printcap ${at('printcap')}
FileDevice Yes
Sandboxing Relaxed
`,
  );
  writeFileSync(at('pdf.ppd'), PDF_PPD);
  cupsd = spawn(CUPSD, ['-f', '-c', at('cupsd.conf'), '-s', at('cups-files.conf')], { stdio: 'ignore' });
  await eventually(() => {
    try {
      return cups('lpstat', ['-r']).includes('is running');
    } catch {
      return false;
    }
  }, 10000, 'the CUPS scheduler', 200);
  cups('lpadmin', ['-p', 'pagemint-pdf', '-E', '-v', `file://${path.join(out, 'pdf-queue.pdf')}`, '-P', at('pdf.ppd')]);
  cups('lpadmin', ['-p', 'pagemint-ps', '-E', '-v', `file://${path.join(out, 'ps-queue.ps')}`, '-P', PS_PPD, '-o', 'PageSize=A4']);

  app = await launch({ env: { CUPS_SERVER: cupsServer, PAGEMINT_TEST_DIALOG_ANSWERS: answers } });
});

after(async () => {
  await app?.close();
  if (cupsd && cupsd.exitCode === null) {
    const ended = new Promise((resolve) => cupsd.once('exit', resolve));
    cupsd.kill('SIGTERM');
    await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5000))]);
    if (cupsd.exitCode === null) cupsd.kill('SIGKILL');
  }
  rmSync(work, { recursive: true, force: true });
});

const WATERMARK = { text: 'SPECIMEN', font_size: 60, color: [180, 180, 180], opacity: 0.3, angle: 45 };
const design = (watermark) => ({
  line_spacing: 10,
  margins: { top: 20, bottom: 20, left: 20, right: 20 },
  text_elements: [{ text: 'Printed as drawn', font: 'Helvetica', font_size: 14, color: [0, 0, 0], position: { x: 10, y: 200 } }],
  ...(watermark ? { watermark } : {}),
});

/**
 * Exports `template` in the page and posts that PDF to the print handler, as the preview's Print
 * does, with the dialog answered by `queue`. Waits until the queue has written its file; returns
 * the export's path and the file's.
 */
async function printThrough(queue, template, name) {
  writeFileSync(answers, `${JSON.stringify({ printer: queue })}\n`);
  const file = path.join(out, queue === 'pagemint-pdf' ? 'pdf-queue.pdf' : 'ps-queue.ps');
  rmSync(file, { force: true });
  const finished = app.log.join('').split('Print finished').length;
  const b64 = await app.executeAsync(
    `const [template, done] = arguments;
     window.__DESKHOST_INTERNALS__.invoke('generate_pdf', { template }).then((pdf) => {
       const bytes = pdf instanceof Uint8Array ? pdf : new Uint8Array(pdf);
       let s = '';
       for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
       const b64 = btoa(s);
       window.webkit.messageHandlers.pagemintPrint.postMessage(b64);
       done(b64);
     }, (e) => done({ err: String(e) }));`,
    [template],
    60000,
  );
  assert.equal(typeof b64, 'string', JSON.stringify(b64));
  const exported = path.join(work, `${name}-exported.pdf`);
  writeFileSync(exported, Buffer.from(b64, 'base64'));
  await eventually(() => app.log.join('').split('Print finished').length > finished, 20000, 'the job to be sent', 100);
  assert.match(app.log.join('').split('Print finished').pop(), /^ result=printed/, app.log.join('').slice(-2000));
  try {
    await eventually(
      () => {
        // A job the filters gave up on stays listed as stopped: no need to wait any longer.
        if (/Filter failed|stopped/i.test(cups('lpstat', ['-l', '-o', queue]))) throw new Error(`the ${queue} queue stopped the job`);
        return cups('lpstat', ['-o', queue]).trim() === '' && existsSync(file) && statSync(file).size > 0;
      },
      30000,
      `the ${queue} queue to write its file`,
      200,
    );
  } catch (e) {
    const log = path.join(server, 'log', 'error_log');
    throw new Error(`${e.message}\nqueue: ${cups('lpstat', ['-l', '-o', queue])}\nscheduler log:\n${existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l.includes('[Job ') && !/envp|argv/.test(l)).slice(-40).join('\n') : '(none)'}\napplication log:\n${app.log.join('').slice(-2000)}`);
  }
  return { exported, file };
}

test('without a watermark, a PDF queue gets the export itself: A4, text as text, no page picture, the rules in place', { skip: missing ?? false }, async (t) => {
  const { exported, file } = await printThrough('pagemint-pdf', design(null), 'plain');
  assert.equal(readFileSync(file, 'latin1').slice(0, 5), '%PDF-');
  assert.ok(isA4(pageSize(file)), `${pageSize(file)} pt`);
  assert.equal(pageCount(file), 1);
  assert.match(text(file), /Printed as drawn/);
  for (const image of images(file)) assert.ok(image.areaIn2 < 10, `an image of ${JSON.stringify(image)}`);
  const rules = sameRules(file, exported, work);
  t.diagnostic(`queue file ${pageSize(file)} pt, images ${JSON.stringify(images(file))}, rules ${rules.paper.map((v) => v.toFixed(3))} mm (export ${rules.source.map((v) => v.toFixed(3))})`);
  assert.equal(rules.fault, null);
});

test('a PostScript queue prints the export at A4 and 100 %, text as text without a watermark', { skip: missing ?? false }, async (t) => {
  const { exported, file } = await printThrough('pagemint-ps', design(null), 'plain-ps');
  const pdf = path.join(work, 'plain-ps.pdf');
  execFileSync('ps2pdf', ['-sPAPERSIZE=a4', file, pdf]);
  assert.ok(isA4(pageSize(pdf)), `${pageSize(pdf)} pt`);
  assert.match(text(pdf), /Printed as drawn/);
  for (const image of images(pdf)) assert.ok(image.areaIn2 < 10, `an image of ${JSON.stringify(image)}`);
  const rules = sameRules(pdf, exported, work);
  t.diagnostic(`rules ${rules.paper.map((v) => v.toFixed(3))} mm (export ${rules.source.map((v) => v.toFixed(3))})`);
  assert.equal(rules.fault, null);
});

test('with the watermark, both queues print A4 at 100 % with the rules in place', { skip: missing ?? false }, async (t) => {
  for (const queue of ['pagemint-pdf', 'pagemint-ps']) {
    const { exported, file } = await printThrough(queue, design(WATERMARK), `watermark-${queue}`);
    let pdf = file;
    if (queue === 'pagemint-ps') {
      pdf = path.join(work, 'watermark-ps.pdf');
      execFileSync('ps2pdf', ['-sPAPERSIZE=a4', file, pdf]);
    }
    assert.ok(isA4(pageSize(pdf)), `${queue}: ${pageSize(pdf)} pt`);
    const rules = sameRules(pdf, exported, work);
    // The PostScript filters flatten the watermark's transparency, and with it the page, into
    // one picture; the PDF queue keeps the vectors.
    t.diagnostic(`${queue}: images ${JSON.stringify(images(pdf))}, text ${JSON.stringify(text(pdf).trim().slice(0, 40))}, rules ${rules.paper.map((v) => v.toFixed(3))} mm (export ${rules.source.map((v) => v.toFixed(3))})`);
    assert.equal(rules.fault, null, queue);
    if (queue === 'pagemint-pdf') {
      assert.match(text(pdf), /Printed as drawn/);
      for (const image of images(pdf)) assert.ok(image.areaIn2 < 10, `an image of ${JSON.stringify(image)}`);
    }
  }
});

test('the real print dialog lists the queues and prints to the default one', { skip: missing ?? false }, async () => {
  // The dialog itself, not the seam: the test's own window, with the PDF queue as the default.
  cups('lpadmin', ['-d', 'pagemint-pdf']);
  const file = path.join(out, 'pdf-queue.pdf');
  rmSync(file, { force: true });
  const own = await launch({ env: { CUPS_SERVER: cupsServer } });
  try {
    const pdf = await own.invoke('generate_pdf', { template: design(null) });
    assert.ok(pdf.ok, JSON.stringify(pdf).slice(0, 200));
    await own.executeAsync(
      `const [bytes, done] = arguments;
       let s = '';
       for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.slice(i, i + 0x8000));
       window.webkit.messageHandlers.pagemintPrint.postMessage(btoa(s));
       done(true);`,
      [Array.from(pdf.ok)],
    );
    const dialog = await eventually(() => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Print$'], { encoding: 'utf8' }).trim().split('\n')[0];
      } catch {
        return null;
      }
    }, 20000, 'the print dialog');
    // The list fills as the queues are asked for; the default one is chosen once it is there.
    await new Promise((r) => setTimeout(r, patient(500)));
    execFileSync('xdotool', ['windowfocus', '--sync', dialog, 'key', 'Return']);
    await eventually(() => own.log.join('').includes('Print finished result=printed'), 20000, 'the job to be sent');
    await eventually(() => cups('lpstat', ['-o', 'pagemint-pdf']).trim() === '' && existsSync(file) && statSync(file).size > 0, 30000, 'the queue file', 200);
    assert.ok(isA4(pageSize(file)));
    assert.match(text(file), /Printed as drawn/);
  } finally {
    await own.close();
  }
});
