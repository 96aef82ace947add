// The share of frames that show cells while the viewer's grid scrolls
// down a 65,535-row sheet at a steady speed, measured in the browser.
//
//   node bench/scroll_bench.mjs --viewer build/bin/ssfview \
//        --fixtures build/bin/viewer_fixtures [--baseline OTHER/ssfview] \
//        [--speeds 60,200,546] [--runs 3]
//
// Each run starts a fresh server over the fixtures' big.ssf (65,535 rows
// x 6 columns, nothing walked yet), opens the page in Debian's chromium
// at 1400x900, and moves the grid down a fixed number of rows every
// frame (546 rows a frame crosses the sheet in 120 frames).  After each
// frame is painted it checks what was drawn: a frame shows cells when
// the rows drawn are those of the scroll position and no cell in sight
// is still grey.  playwright-core comes from viewer/tests (npm ci there).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'viewer', 'tests', 'package.json'));
const { chromium } = require('playwright-core');

const USAGE = `usage: node scroll_bench.mjs --viewer SSFVIEW --fixtures VIEWER_FIXTURES
       [--baseline OTHER_SSFVIEW] [--speeds ROWS,...] [--runs N]`;

function parseArgs(argv) {
  const args = { speeds: [60, 200, 546], runs: 3 };
  for (let i = 0; i < argv.length; i++) {
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    switch (argv[i]) {
      case '--help': console.log(USAGE); process.exit(0); break;
      case '--viewer': args.viewer = value(); break;
      case '--baseline': args.baseline = value(); break;
      case '--fixtures': args.fixtures = value(); break;
      case '--speeds': args.speeds = value().split(',').map(Number); break;
      case '--runs': args.runs = Number(value()); break;
      default: throw new Error(`unknown argument ${argv[i]}\n${USAGE}`);
    }
  }
  if (!args.viewer || !args.fixtures) throw new Error(USAGE);
  return args;
}

function startServer(viewer, file) {
  return new Promise((resolve, reject) => {
    const proc = spawn(viewer, ['--host', '127.0.0.1', '--port', '0', file], { stdio: ['ignore', 'pipe', 'inherit'] });
    const timer = setTimeout(() => reject(new Error('ssfview did not start')), 15000);
    readline.createInterface({ input: proc.stdout }).once('line', (line) => {
      clearTimeout(timer);
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (m) resolve({ proc, url: m[1] }); else reject(new Error(`ssfview said: ${line}`));
    });
  });
}

// Runs in the page: scrolls `rows` rows a frame until the last row, and
// after each paint samples what is drawn.
function scrollSteadily(rows) {
  const ROW_H = 22;
  const grid = document.getElementById('grid');
  return new Promise((resolve) => {
    const result = { frames: 0, withCells: 0, anyCells: 0, ms: 0 };
    const begun = performance.now();
    const sample = () => {
      const boxes = [...document.querySelectorAll('#cells .cell')];
      const first = document.querySelector('.rownum');
      const expected = Math.floor(grid.scrollTop / ROW_H) + 1;
      const current = first && Math.abs(Number(first.textContent) - expected) <= 1;
      const grey = boxes.filter((b) => b.classList.contains('loading')).length;
      result.frames++;
      if (current && boxes.length && grey === 0) result.withCells++;
      if (current && grey < boxes.length) result.anyCells++;
    };
    const tick = () => {
      setTimeout(() => {
        sample();
        if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight - 1 || result.frames > 5000) {
          result.ms = performance.now() - begun;
          resolve(result);
          return;
        }
        grid.scrollTop += rows * ROW_H;
        requestAnimationFrame(tick);
      }, 0);
    };
    requestAnimationFrame(tick);
  });
}

async function measure(browser, viewer, sheet, rows) {
  const { proc, url } = await startServer(viewer, sheet);
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(url);
    await page.waitForFunction(() => {
      const a1 = document.querySelector('.cell[data-ref="A1"]');
      return a1 && a1.textContent === 'R1';
    }, null, { timeout: 15000 });
    const result = await page.evaluate(scrollSteadily, rows);
    if (errors.length) throw new Error(`the page failed: ${errors.join('; ')}`);
    return result;
  } finally {
    await context.close();
    proc.kill('SIGTERM');
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const dir = mkdtempSync(path.join(os.tmpdir(), 'scroll-bench-'));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
  try {
    execFileSync(args.fixtures, [dir]);
    const sheet = path.join(dir, 'big.ssf');
    const viewers = [['this build', args.viewer]];
    if (args.baseline) viewers.unshift(['baseline', args.baseline]);
    console.log('| viewer | rows a frame | frames | frames with every cell in sight | with some cells | frames a second |');
    console.log('|---|---|---|---|---|---|');
    for (const rows of args.speeds) {
      for (const [label, viewer] of viewers) {
        const runs = [];
        for (let i = 0; i < args.runs; i++) runs.push(await measure(browser, viewer, sheet, rows));
        const share = (key) => `${(100 * median(runs.map((r) => r[key] / r.frames))).toFixed(1)}%`;
        const fps = median(runs.map((r) => (1000 * r.frames) / r.ms)).toFixed(0);
        console.log(`| ${label} | ${rows} | ${median(runs.map((r) => r.frames))} | ${share('withCells')} | ${share('anyCells')} | ${fps} |`);
      }
    }
  } finally {
    await browser.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`scroll_bench: ${e.message}`);
  process.exit(1);
});
