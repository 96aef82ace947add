// The engine for the browser beside the native build, on one large
// generated sheet, in one run: the module's walk with the null host
// (walk_bench beside the engine's ssf_walk in the page's worker), the
// reader's whole walk without output (ssfcat --info --format jsonl, a
// whole process, beside the engine's ssf_info), the CSV conversion; in
// chromium the page's first screen after the file is chosen, the page's
// size, and the memory the page takes to view the sheet and export it
// to CSV.
//
//   node bench/web_bench.mjs --wasm build-wasm --native build [--rows 65535 --cols 60] [--runs 3]
//
// playwright-core comes from viewer/tests (npm ci there).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { peakGrowth, rendererPeaks } from '../web/tests/renderer_peaks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'viewer', 'tests', 'package.json'));
const { chromium } = require('playwright-core');

const args = { wasm: 'build-wasm', native: 'build', rows: '65535', cols: '60', runs: '3' };
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
args.wasm = path.resolve(args.wasm);
args.native = path.resolve(args.native);
const runs = Number(args.runs);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const MiB = 1 << 20;
// The read buffer of both walks: the reader's default.
const BUFFER_KB = 256;

const work = mkdtempSync(path.join(os.tmpdir(), 'ssf-web-bench-'));
const sheet = path.join(work, 'big.ssf');
execFileSync(path.join(args.native, 'bin', 'ssfgen'), ['--rows', args.rows, '--cols', args.cols, '-o', sheet]);
const size = statSync(sheet).size;

function native(argv) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const t0 = process.hrtime.bigint();
    execFileSync(path.join(args.native, 'bin', 'ssfcat'), argv, { cwd: work, maxBuffer: 1 << 30 });
    times.push(ms(t0));
  }
  return median(times);
}

// walk_bench's null-host walk of the same file, the median of its
// repetitions (milliseconds of one walk, the open's pre-scan untimed).
function nativeWalk() {
  const out = execFileSync(path.join(args.native, 'bin', 'walk_bench'), [
    `--benchmark_filter=^Walk/sheet:2/cell_host:0/option112kb:${BUFFER_KB}/`,
    `--benchmark_repetitions=${runs}`, '--benchmark_format=json',
  ], { env: { ...process.env, SSF_WALK_SHEET: sheet }, maxBuffer: 1 << 26 });
  const found = JSON.parse(out).benchmarks.filter((b) => b.run_type === 'iteration');
  if (!found.length || found.some((b) => b.error_occurred)) throw new Error('walk_bench did not walk the sheet');
  return median(found.map((b) => b.real_time));
}


const walkNative = nativeWalk();
const infoNative = native(['--info', '--format', 'jsonl', 'big.ssf']);
const csvNative = native(['--format', 'csv', '-o', path.join(work, 'n.csv'), 'big.ssf']);
const csvBytes = statSync(path.join(work, 'n.csv')).size;

const page = path.resolve(args.wasm, 'web', 'ssfview.html');
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--disable-gpu'] });
const screens = [];
const noticed = [];  // as playwright's polling of the page sees it
let inWorker = null;
let memory = null;
for (let i = 0; i < runs; ++i) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  const tab = await context.newPage();
  // The first screen by the page's own clock: from the file input's
  // change (a pick; a drop opens files the same way) until A1 is drawn
  // with its cell and painted (a timer queued from the frame).
  await tab.addInitScript(() => {
    const times = (window.ssfBench = {});
    document.addEventListener('change', () => { times.chosen = performance.now(); }, true);
    new MutationObserver(() => {
      if (!times.chosen || times.drawn || !document.querySelector('.cell[data-ref="A1"]:not(.loading)')) return;
      times.drawn = true;
      requestAnimationFrame(() => setTimeout(() => { times.shown = performance.now(); }));
    }).observe(document, { subtree: true, childList: true, attributes: true });
  });
  await tab.goto(`file://${page}`);
  await tab.waitForFunction(() => document.readyState === 'complete');
  const before = rendererPeaks();
  const t0 = process.hrtime.bigint();
  await tab.setInputFiles('#open-files', sheet);
  await tab.waitForSelector('.cell[data-ref="A1"]:not(.loading)', { timeout: 60000 });
  noticed.push(ms(t0));
  await tab.waitForFunction(() => window.ssfBench.shown);
  screens.push(await tab.evaluate(() => window.ssfBench.shown - window.ssfBench.chosen));
  if (i === 0) {
    // The page's export as a user makes it, the download included, and
    // the renderer's peak before and after.
    const viewed = rendererPeaks();
    const shown = peakGrowth(before, viewed);
    const [download] = await Promise.all([tab.waitForEvent('download', { timeout: 120000 }),
                                          tab.click('#export-csv')]);
    const saved = statSync(await download.path()).size;
    const worker = tab.workers()[0];
    memory = { before: Math.max(...before.values()), viewed: shown, exported: peakGrowth(viewed), saved,
               heap: await worker.evaluate(() => engine.HEAP8.length) / MiB };
    // The engine's own work in the page's worker, where the page has it.
    inWorker = await worker.evaluate(({ name, count, bufferKb }) => {
      const time = (f) => {
        const times = [];
        for (let n = 0; n < count; ++n) {
          const t = performance.now();
          f();
          times.push(performance.now() - t);
        }
        return times;
      };
      const call = (f, types, argv) => engine.ccall(f, 'string', types, argv);
      const walk = JSON.parse(call('ssf_walk', ['string', 'number', 'number'], [name, count, bufferKb]));
      const info = time(() => call('ssf_info', ['string', 'string'], [name, '']));
      const csv = time(() => {
        call('ssf_convert', ['string', 'string', 'string'], [name, engine.outputDevice, 'format=csv']);
        engine.takeOutput();
      });
      return { walk, info, csv, heap: engine.HEAP8.length };
    }, { name: 'big.ssf', count: runs, bufferKb: BUFFER_KB });
    if (!inWorker.walk.atEnd) throw new Error('the engine\'s walk did not reach the end record');
  }
  await context.close();
}
await browser.close();
rmSync(work, { recursive: true, force: true });

const walkEngine = median(inWorker.walk.walkMs);
const infoEngine = median(inWorker.info);
const csvEngine = median(inWorker.csv);
const mb = (n) => (n / 1e6).toFixed(1);
const mib = (n) => n.toFixed(0);
console.log(`sheet: ${args.rows} rows x ${args.cols} columns, ${mb(size)} MB; medians of ${runs} runs; ` +
            `the engine in chromium's worker`);
console.log(`walk, null host (${BUFFER_KB} KiB reads): native ${walkNative.toFixed(1)} ms (walk_bench), ` +
            `engine ${walkEngine.toFixed(1)} ms (${(walkNative / walkEngine).toFixed(2)}x native)`);
console.log(`walk through the reader, no output: native ${infoNative.toFixed(0)} ms (ssfcat --info, a whole ` +
            `process, its SHA-256 included), engine ${infoEngine.toFixed(0)} ms ` +
            `(${(infoNative / infoEngine).toFixed(2)}x native)`);
console.log(`csv (${mb(csvBytes)} MB): native ${csvNative.toFixed(0)} ms (ssfcat, pipelined on this machine's ` +
            `cores), engine ${csvEngine.toFixed(0)} ms (one thread, into a Blob)`);
console.log(`page: first screen ${median(screens).toFixed(0)} ms after the file is chosen ` +
            `(${screens.map((t) => t.toFixed(0)).join(', ')}; playwright notices it after ` +
            `${median(noticed).toFixed(0)} ms); ssfview.html ${mb(statSync(page).size)} MB`);
console.log(`memory: the renderer's peak ${mib(memory.before)} MiB with the page open, +${mib(memory.viewed)} MiB ` +
            `with the sheet shown, +${mib(memory.exported)} MiB more for its CSV export of ${mb(memory.saved)} MB; ` +
            `the engine's heap ${mib(memory.heap)} MiB, ${mib(inWorker.heap / MiB)} MiB after the runs above`);
