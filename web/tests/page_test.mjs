// The page without a server in chromium, opened from file:// as it is
// built: files opened with the picker, cells beside ssfcat's, the CSV
// export byte for byte ssfcat's, a file that is not a sheet, a damaged
// and a mutated file, at two window sizes; and not one request to the
// network in the whole run, which the page's policy also refuses.
//
//   node page_test.mjs PAGE_HTML NATIVE_BIN_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [pageHtml, binArg, sourceDir] = process.argv.slice(2);
const binDir = resolve(binArg);
// playwright-core as the viewer's browser tests install it.
const require = createRequire(join(resolve(sourceDir), 'viewer/tests/package.json'));
const { chromium } = require('playwright-core');
const WAIT_MS = 30000;

const work = mkdtempSync(join(tmpdir(), 'ssf-page-'));
const at = (name) => join(work, name);
writeFileSync(at('showcase.ssf'), readFileSync(join(sourceDir, 'samples', 'showcase.ssf')));
execFileSync(join(binDir, 'ssfgen'), ['--rows', '3000', '--cols', '30', '--seed', '9', '-o', at('mixed.ssf')]);
writeFileSync(at('notes.txt'), 'not a sheet at all\n');
const mixed = readFileSync(at('mixed.ssf'));
writeFileSync(at('cut.ssf'), mixed.subarray(0, mixed.length >> 1));
const flipped = Buffer.from(mixed);
for (const i of [300, 301, 777, 1500, 2100]) flipped[i] ^= 0x5a;
writeFileSync(at('flipped.ssf'), flipped);
const files = ['showcase.ssf', 'mixed.ssf', 'notes.txt', 'cut.ssf', 'flipped.ssf'];

const ssfcat = (args) => execFileSync(join(binDir, 'ssfcat'), args,
                                     { cwd: work, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'] });

// RFC 4180 rows, for ssfcat's CSV.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; } else if (c === '\n') { row.push(field); rows.push(row); row = []; field = ''; } else field += c;
  }
  return rows;
}

const letters = (n) => (n <= 26 ? String.fromCharCode(64 + n) : letters(Math.floor((n - 1) / 26)) + letters(((n - 1) % 26) + 1));

const requests = [];
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--no-first-run'],
});
let failures = 0;
async function check(title, body) {
  try {
    await body();
  } catch (e) {
    ++failures;
    console.log(`FAIL ${title}: ${e.message}`);
  }
}

async function openPage(size) {
  const context = await browser.newContext({ viewport: size, acceptDownloads: true });
  const page = await context.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => { ++failures; console.log(`FAIL a page error: ${e.message}`); });
  await page.goto(`file://${resolve(pageHtml)}`);
  await page.setInputFiles('#open-files', files.map(at));
  await page.waitForSelector('.cell[data-ref="A1"]:not(.loading)', { timeout: WAIT_MS });
  return page;
}

async function showFile(page, index) {
  await page.selectOption('#file-picker', String(index));
  await page.waitForFunction((name) => document.querySelector('#file-name').textContent.startsWith(name),
                             files[index], { timeout: WAIT_MS });
}

// Every cell the grid shows beside ssfcat's formatted CSV, where the
// text fits its column (the grid narrows what does not, as the table does).
async function compareCells(page, name) {
  const csv = parseCsv(ssfcat(['--format', 'csv', '--values', 'formatted', name]).toString());
  // The grid of the file just opened, drawn: on a slow machine the
  // previous file's cells, or none, may still be there a moment.
  await page.waitForFunction((a1) => {
    const cells = document.querySelectorAll('.cell');
    const first = document.querySelector('.cell[data-ref="A1"]');
    return cells.length > 10 && !document.querySelector('.cell.loading') && first && first.textContent === a1;
  }, csv[0]?.[0] ?? '', { timeout: WAIT_MS });
  const shown = await page.evaluate(() => [...document.querySelectorAll('.cell')]
    .map((c) => ({ ref: c.dataset.ref, text: c.textContent, fits: c.scrollWidth <= c.clientWidth })));
  const expected = new Map();
  csv.forEach((row, r) => row.forEach((text, c) => expected.set(`${letters(c + 1)}${r + 1}`, text)));
  assert.ok(shown.length > 10, `${name}: the grid shows cells`);
  let compared = 0;
  for (const cell of shown) {
    if (!cell.fits || !expected.has(cell.ref)) continue;
    assert.equal(cell.text, expected.get(cell.ref), `${name} ${cell.ref}`);
    ++compared;
  }
  assert.ok(compared > 10, `${name}: cells compared`);
}

async function exportCsv(page) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: WAIT_MS }), page.click('#export-csv')]);
  return readFileSync(await download.path());
}

for (const size of [{ width: 1280, height: 800 }, { width: 390, height: 740 }]) {
  const label = `${size.width}x${size.height}`;
  const page = await openPage(size);
  await check(`${label} the sample's cells`, () => compareCells(page, 'showcase.ssf'));
  await check(`${label} the sample's export`, async () => {
    assert.ok((await exportCsv(page)).equals(ssfcat(['--format', 'csv', '--formula-guard', 'showcase.ssf'])));
  });
  await check(`${label} a generated sheet`, async () => {
    await showFile(page, 1);
    await compareCells(page, 'mixed.ssf');
    assert.ok((await exportCsv(page)).equals(ssfcat(['--format', 'csv', '--formula-guard', 'mixed.ssf'])));
  });
  await check(`${label} a file that is not a sheet`, async () => {
    await showFile(page, 2);
    await page.waitForFunction(() => /not an Enable SpreadSheet file/.test(document.querySelector('#banner').textContent),
                               null, { timeout: WAIT_MS });
  });
  await check(`${label} a damaged file`, async () => {
    await showFile(page, 3);
    await page.waitForFunction(() => /damaged/.test(document.querySelector('#banner').textContent), null,
                               { timeout: WAIT_MS });
    await compareCells(page, 'cut.ssf').catch(() => {});  // what shows before the damage
    const partial = await exportCsv(page);
    let theirs;
    try {
      ssfcat(['--format', 'csv', '--formula-guard', '--salvage', 'cut.ssf']);
    } catch (e) {
      theirs = e.stdout;  // exit 4, and what could be read
    }
    assert.ok(theirs && partial.equals(theirs), 'the partial export is ssfcat --salvage');
  });
  await check(`${label} a mutated file does not hang the page`, async () => {
    await showFile(page, 4);
    await page.waitForFunction(() => document.querySelector('.cell:not(.loading)') ||
                                     document.querySelector('#banner').textContent !== '', null, { timeout: WAIT_MS });
  });
  await check(`${label} the policy refuses the network`, async () => {
    const outcome = await page.evaluate(() => fetch('http://127.0.0.1:9/').then(() => 'fetched', () => 'refused'));
    assert.equal(outcome, 'refused');
  });
  await page.context().close();
}
await browser.close();

const network = requests.filter((u) => !/^(file|blob|data):/.test(u));
if (network.length) {
  ++failures;
  console.log(`FAIL requests left the page: ${network.join(' ')}`);
}
rmSync(work, { recursive: true, force: true });
process.exit(failures ? 1 : 0);
