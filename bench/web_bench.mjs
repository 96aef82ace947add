// The engine for the browser beside the native build, on one large
// generated sheet: the whole walk without output (ssfcat --info --format
// jsonl beside the engine's ssf_info, in node), the CSV conversion, and
// in chromium the page's first screen after the file is opened, and the
// page's size.
//
//   node bench/web_bench.mjs --wasm build-wasm --native build [--rows 65535 --cols 60] [--runs 3]
//
// playwright-core comes from viewer/tests (npm ci there).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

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

const engine = await require(path.resolve(args.wasm, 'web', 'ssfengine.js'))();
engine.FS.mkdir('/in');
engine.FS.writeFile('/in/big.ssf', readFileSync(sheet));
engine.ccall('ssf_enter', 'number', ['string'], ['/in']);
function inEngine(name, types, argv) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const t0 = process.hrtime.bigint();
    engine.ccall(name, 'string', types, argv);
    times.push(ms(t0));
  }
  return median(times);
}

const walkNative = native(['--info', '--format', 'jsonl', 'big.ssf']);
const walkEngine = inEngine('ssf_info', ['string', 'string'], ['big.ssf', '']);
const csvNative = native(['--format', 'csv', '-o', path.join(work, 'n.csv'), 'big.ssf']);
const csvEngine = inEngine('ssf_convert', ['string', 'string', 'string'], ['big.ssf', '/e.csv', 'format=csv']);

const page = path.resolve(args.wasm, 'web', 'ssfview.html');
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--disable-gpu'] });
const screens = [];
for (let i = 0; i < runs; ++i) {
  const tab = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await tab.goto(`file://${page}`);
  const t0 = process.hrtime.bigint();
  await tab.setInputFiles('#open-files', sheet);
  await tab.waitForSelector('.cell[data-ref="A1"]:not(.loading)', { timeout: 60000 });
  screens.push(ms(t0));
  await tab.close();
}
await browser.close();
rmSync(work, { recursive: true, force: true });

const mb = (size / 1e6).toFixed(1);
console.log(`sheet: ${args.rows} rows x ${args.cols} columns, ${mb} MB; medians of ${runs} runs`);
console.log(`walk, no output: native ${walkNative.toFixed(0)} ms (ssfcat --info, whole process), ` +
            `engine in node ${walkEngine.toFixed(0)} ms (${(walkNative / walkEngine).toFixed(2)}x native)`);
console.log(`csv: native ${csvNative.toFixed(0)} ms (ssfcat, pipelined on this machine's cores), ` +
            `engine in node ${csvEngine.toFixed(0)} ms (one thread)`);
console.log(`page: first screen ${median(screens).toFixed(0)} ms after the file is chosen; ` +
            `ssfview.html ${(statSync(page).size / 1e6).toFixed(2)} MB`);
