// The page without a server in chromium, opened from file:// as it is
// shipped: files opened with the picker, cells beside ssfcat's, every
// export (CSV, TSV, JSON Lines, HTML) byte for byte ssfcat's, every file
// at once as one ZIP read back by unzip, a file that is not a sheet, a
// damaged and a mutated file, sheets of 1,000 columns and of seven full
// blocks reached at their far corners, a work limit set in the page's
// address, and a huge file's export stopped by the user with the page
// usable after, at two window sizes; and not one request to the network
// in the whole run, which the page's policy also refuses.
//
//   node page_test.mjs PAGE_HTML NATIVE_BIN_DIR SOURCE_DIR
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { peakGrowth, rendererPeaks } from './renderer_peaks.mjs';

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
// A folder: sheets, a damaged one, and files that are not sheets at all,
// in subfolders.
for (const [name, from] of [['archive/b-showcase.ssf', 'showcase.ssf'], ['archive/a/mixed.ssf', 'mixed.ssf'],
                            ['archive/a/notes.txt', 'notes.txt'], ['archive/c/cut.ssf', 'cut.ssf'],
                            ['archive/c/d/empty.ssf', null], ['archive/readme.txt', 'notes.txt']]) {
  mkdirSync(at(dirname(name)), { recursive: true });
  writeFileSync(at(name), from ? readFileSync(at(from)) : '');
}
// A 100 MB sheet, whose export takes the engine long enough to be stopped,
// and a tall one to walk past a work limit.
execFileSync(join(binDir, 'ssfgen'), ['--rows', '65535', '--cols', '60', '--seed', '4', '-o', at('huge.ssf')]);
execFileSync(join(binDir, 'ssfgen'), ['--rows', '65535', '--cols', '2', '--mix', 'numbers', '-o', at('tall.ssf')]);
// Wider and taller than a window lets the page lay out at once: 1,000
// columns, and the viewer's seven full blocks (458,745 rows).
execFileSync(join(binDir, 'ssfgen'), ['--rows', '200', '--cols', '1000', '--seed', '5', '-o', at('wide.ssf')]);
mkdirSync(at('fixtures'));
execFileSync(join(binDir, 'viewer_fixtures'), [at('fixtures')]);
renameSync(at('fixtures/tall.ssf'), at('blocks.ssf'));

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

async function openPage(size, opened = files, query = '') {
  const context = await browser.newContext({ viewport: size, acceptDownloads: true });
  const page = await context.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => { ++failures; console.log(`FAIL a page error: ${e.message}`); });
  await page.goto(`file://${resolve(pageHtml)}${query}`);
  await page.setInputFiles('#open-files', opened.map(at));
  await page.waitForSelector('.cell[data-ref="A1"]:not(.loading)', { timeout: WAIT_MS });
  return page;
}

async function showFile(page, index, opened = files) {
  await page.selectOption('#file-picker', String(index));
  await page.waitForFunction((name) => document.querySelector('#file-name').textContent.startsWith(name),
                             opened[index], { timeout: WAIT_MS });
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

async function download(page, click) {
  const [saved] = await Promise.all([page.waitForEvent('download', { timeout: WAIT_MS }), click()]);
  return { name: saved.suggestedFilename(), bytes: readFileSync(await saved.path()) };
}
const exportCsv = async (page) => (await download(page, () => page.click('#export-csv'))).bytes;

// Each export button's format and ssfcat's options for the same bytes.
const EXPORTS = [
  { format: 'csv', args: ['--format', 'csv', '--formula-guard'] },
  { format: 'tsv', args: ['--format', 'tsv', '--formula-guard'] },
  { format: 'jsonl', args: ['--format', 'jsonl'] },
  { format: 'html', args: ['--format', 'html'] },
];

async function compareExports(page, name) {
  for (const { format, args } of EXPORTS) {
    const saved = await download(page, () => page.click(`#export-${format}`));
    assert.equal(saved.name, name.replace(/\.[^.]*$/, `.${format}`));
    assert.ok(saved.bytes.equals(ssfcat([...args, name])), `${name} as ${format} is ssfcat's`);
  }
}

// ssfcat's output of name, or null when it does not convert whole.
function wholeOutput(args, name) {
  try {
    return ssfcat([...args, name]);
  } catch (e) {
    return null;
  }
}

// Every file at once: one entry for each that converts whole, named as
// its own export, each byte for byte ssfcat's; unzip checks the archive.
async function compareZip(page, label) {
  for (const { format, args } of EXPORTS) {
    await page.selectOption('#export-all-format', format);
    const saved = await download(page, () => page.click('#export-all'));
    assert.equal(saved.name, `exports.${format}.zip`);
    const zip = at(`${label}-${format}.zip`);
    writeFileSync(zip, saved.bytes);
    execFileSync('unzip', ['-tq', zip]);
    const entries = execFileSync('unzip', ['-Z1', zip]).toString().split('\n').filter(Boolean);
    const expected = [];
    for (const name of files) {
      const theirs = wholeOutput(args, name);
      if (!theirs) continue;
      const entry = name.replace(/\.[^.]*$/, `.${format}`);
      expected.push(entry);
      const mine = execFileSync('unzip', ['-p', zip, entry], { maxBuffer: 1 << 30 });
      assert.ok(mine.equals(theirs), `${entry} in the ZIP is ssfcat's`);
    }
    assert.deepEqual(entries, expected);
    // The status line names each file left out, and why.
    await page.waitForFunction(() => /partial.*left out: notes\.txt: not an Enable SpreadSheet file; cut\.ssf: /
      .test(document.querySelector('#status-text').textContent), null, { timeout: WAIT_MS });
  }
}

for (const size of [{ width: 1280, height: 800 }, { width: 390, height: 740 }]) {
  const label = `${size.width}x${size.height}`;
  const page = await openPage(size);
  await check(`${label} the sample's cells`, () => compareCells(page, 'showcase.ssf'));
  await check(`${label} the sample's exports`, () => compareExports(page, 'showcase.ssf'));
  await check(`${label} a generated sheet`, async () => {
    await showFile(page, 1);
    await compareCells(page, 'mixed.ssf');
    await compareExports(page, 'mixed.ssf');
  });
  await check(`${label} every file as one ZIP`, () => compareZip(page, label));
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
  await check(`${label} a sheet of 1,000 columns and one of seven blocks`, async () => {
    const big = await openPage(size, ['wide.ssf', 'blocks.ssf']);
    try {
      await compareCells(big, 'wide.ssf');
      const csv = parseCsv(ssfcat(['--format', 'csv', '--values', 'formatted', 'wide.ssf']).toString());
      const corner = `${letters(1000)}200`;
      await big.fill('#goto', corner);
      await big.press('#goto', 'Enter');
      await big.waitForFunction(([r, t]) => {
        const box = document.querySelector(`.cell[data-ref="${r}"]`);
        return box && !box.classList.contains('loading') && box.textContent === t;
      }, [corner, csv[199][999]], { timeout: WAIT_MS });
      await showFile(big, 1, ['wide.ssf', 'blocks.ssf']);
      await big.waitForSelector('.cell[data-ref="A1"]:not(.loading)', { timeout: WAIT_MS });
      await big.focus('#grid');
      await big.keyboard.press('Control+End');
      await big.waitForFunction(() => {
        const box = document.querySelector('.cell[data-ref="A458745"]');
        return box && box.textContent === 'b6r65535';
      }, null, { timeout: WAIT_MS });
    } finally {
      await big.context().close();
    }
  });
  await check(`${label} the policy refuses the network`, async () => {
    const outcome = await page.evaluate(() => fetch('http://127.0.0.1:9/').then(() => 'fetched', () => 'refused'));
    assert.equal(outcome, 'refused');
  });
  await page.context().close();

  // A work limit from the page's address: a walk past it says so, the
  // export is refused with the readable part offered (ssfcat's with the
  // same limit and --salvage), and the page reads on.
  await check(`${label} a work limit`, async () => {
    const limited = await openPage(size, ['tall.ssf', 'showcase.ssf'], '?max-cells=5000');
    try {
      await limited.fill('#goto', 'A60000');
      await limited.press('#goto', 'Enter');
      await limited.waitForFunction(() => /A work limit stopped/.test(document.querySelector('#status-text').textContent),
                                    null, { timeout: WAIT_MS });
      await limited.click('#export-csv');
      await limited.waitForFunction(() => /The CSV export was refused: .*limit/.test(
        document.querySelector('#status-text').textContent), null, { timeout: WAIT_MS });
      const part = await download(limited, () => limited.click('#status-action'));
      let theirs;
      try {
        ssfcat(['--format', 'csv', '--formula-guard', '--max-cells', '5000', '--salvage', 'tall.ssf']);
      } catch (e) {
        theirs = e.stdout;  // exit 3, and what could be read
      }
      assert.ok(theirs && part.bytes.equals(theirs), 'the part is ssfcat --max-cells 5000 --salvage');
      await showFile(limited, 1, ['tall.ssf', 'showcase.ssf']);
      await compareCells(limited, 'showcase.ssf');
    } finally {
      await limited.context().close();
    }
  });

  // A folder opened: its sheets only, in the order ssfcat --recursive
  // takes them, each named by its path in messages as ssfcat names it.
  await check(`${label} a folder`, async () => {
    const context = await browser.newContext({ viewport: size });
    const folder = await context.newPage();
    folder.on('request', (r) => requests.push(r.url()));
    try {
      await folder.goto(`file://${resolve(pageHtml)}`);
      await folder.setInputFiles('#open-folder', at('archive'));
      await folder.waitForSelector('.cell[data-ref="A1"]:not(.loading)', { timeout: WAIT_MS });
      // (exit 4: a damaged file among them)
      const theirs = spawnSync(join(binDir, 'ssfcat'), ['--recursive', '--info', '--format', 'jsonl', 'archive'],
                               { cwd: work }).stdout.toString().trim().split('\n').map((l) => JSON.parse(l).file);
      // Each as the picker lists it, without its state ("(damaged)").
      const listed = await folder.$$eval('#file-picker option', (o) => o.map((e) => e.textContent.replace(/ \(.*\)$/, '')));
      assert.deepEqual(listed, theirs.map((f) => f.replace(/^.*\//, '')));
      await showFile(folder, theirs.indexOf('archive/c/cut.ssf'), listed);
      let message = '';
      try {
        ssfcat(['archive/c/cut.ssf']);
      } catch (e) {
        message = e.stderr.toString().trim().replace(/^ssfcat: /, '');
      }
      await folder.waitForFunction((m) => document.querySelector('#banner').textContent.includes(m), message,
                                   { timeout: WAIT_MS });
    } finally {
      await context.close();
    }
  });

  // A huge file's CSV export, ssfcat's bytes, leaves the engine as it is
  // written: the page's peak memory rises by a small part of it, not by
  // a copy or more (the engine once gathered it whole in its file system
  // and then read it out).
  await check(`${label} a huge file's export is not held whole`, async () => {
    const huge = await openPage(size, ['huge.ssf']);
    try {
      const before = rendererPeaks();
      const saved = await exportCsv(huge);
      const growth = peakGrowth(before);
      assert.ok(saved.equals(ssfcat(['--format', 'csv', '--formula-guard', 'huge.ssf'])), 'the export is ssfcat\'s');
      assert.ok(growth < saved.length / (4 << 20), `the peak rose ${growth.toFixed(0)} MiB for an export of ` +
                `${(saved.length / (1 << 20)).toFixed(0)} MiB`);
    } finally {
      await huge.context().close();
    }
  });

  // A huge file's export stopped with Stop: the page says so, the
  // engine starts afresh with the files, and the page reads on.
  await check(`${label} an export stopped`, async () => {
    const huge = await openPage(size, ['huge.ssf', 'showcase.ssf']);
    try {
      await huge.click('#export-html');
      await huge.click('#engine-stop', { timeout: WAIT_MS });
      await huge.waitForFunction(() => /The HTML export was refused: stopped/.test(
        document.querySelector('#status-text').textContent), null, { timeout: WAIT_MS });
      assert.equal(await huge.isVisible('#engine-busy'), false);
      await showFile(huge, 1, ['huge.ssf', 'showcase.ssf']);
      await compareCells(huge, 'showcase.ssf');
      await compareExports(huge, 'showcase.ssf');
    } catch (e) {
      const said = await huge.evaluate(() => [document.querySelector('#file-name').textContent,
        document.querySelector('#status-text').textContent, document.querySelector('#banner').textContent]);
      throw new Error(`${e.message} (the page says ${JSON.stringify(said)})`);
    } finally {
      await huge.context().close();
    }
  });
}
await browser.close();

const network = requests.filter((u) => !/^(file|blob|data):/.test(u));
if (network.length) {
  ++failures;
  console.log(`FAIL requests left the page: ${network.join(' ')}`);
}
rmSync(work, { recursive: true, force: true });
process.exit(failures ? 1 : 0);
